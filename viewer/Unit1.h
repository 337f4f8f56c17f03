// Unit1.h: the main form TMainForm (file browser, picture, Zoom, Save As, About), the viewer's
// global state, opening a screenshot through the converter, and closing.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "Cursor.h"
#include "Dialogs.h"
#include "IniCtrl.h"
#include "SpawnApplication.h"

namespace Ui {
class TMainForm;
}
class QCloseEvent;

// The viewer's state: 8-bit strings, read and written on the user-interface thread only.
extern std::string AppPath;        // the program folder, with a trailing '/'
extern std::string TempTga;        // AppPath + "zoqsh2.tga": what each conversion writes
extern std::string TempCnv;        // AppPath + "zoqshcnv.exe": the converter written out
extern std::string TempQsh;        // AppPath + "zoqsh2.qsh": the link handed to the converter
extern std::string QshName;        // the screenshot file last double-clicked
extern std::string CnvOptions;     // the converter's parameter string of the last conversion
extern std::string LastQshPath;    // the remembered folder of screenshot files
extern std::string LastSavedPath;  // the remembered folder of the last Save As
extern std::string LastSavedType;  // the remembered extension of the last Save As, no dot

// The converter's own rule for its input name: the last path component (after the last '\' or
// '/') is cut at its first '.', then ".qsh" is appended.
std::string ConverterInputRule(const std::string& Name);
// True when the converter would read Name as given: its rule leaves it unchanged and it does not
// look like one of the converter's options.
bool ConverterReadsNameAsGiven(const std::string& Name);
// The converter's parameter string for the Details dialog: a blank, the two names in quotes.
std::string ConverterParameters(const std::string& Input, const std::string& Output);

// The save dialog's filter index for a remembered type: exact and case-sensitive, 1 for every
// value not in the dialog's list.
int SaveFilterIndex(const std::string& SavedType);
// True when Name is the viewer's own link TempQsh (a symbolic link; a file of the user's of that
// name is not).
bool IsViewerLink(const std::string& Name);

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Writes the whole of the program's resource ResType/ResName into FileName (created or
  // truncated, in place) and makes it executable by its owner. EFCreateError
  // "Cannot create file %s" when the resource is missing or the file cannot be written.
  static void ExtractResourceToFile(const std::string& ResType, const std::string& ResName,
                                    const std::string& FileName);

  std::unique_ptr<Ui::TMainForm> ui;
  platform::TSpawnApplication* SpawnApplication1 = nullptr;
  platform::TIniCtrl QSHvueINI{"zoQSHvue.INI"};
  platform::TSaveDialog SaveDialog1;

 public slots:
  void FormCreate();
  void FileListBox1DblClick(QObject* Sender);
  void SpawnApplication1Completed(QObject* Sender);
  void SpawnApplication1SpawnError(QObject* Sender, int Error);
  void SpawnApplication1TimeOut(QObject* Sender);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void FormClose();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowBrowseFolder(const std::string& Folder);
  void ConversionFailed();
  std::optional<platform::TBusyCursor> converting_;  // the hourglass of a running conversion
  bool closed_ = false;
};

extern TMainForm* MainForm;
