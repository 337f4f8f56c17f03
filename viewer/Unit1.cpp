// Unit1.cpp: the main form: start-up, opening a screenshot through the converter, the Zoom
// button, Save As, the About button, closing.
#include "Unit1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFile>

#include "AppException.h"
#include "Dialogs.h"
#include "FileRoutines.h"
#include "FormHelpers.h"
#include "Unit2.h"
#include "Unit3.h"
#include "VeDezIv.h"
#include "ZiDezEz.h"
#include "ui_Unit1.h"

#ifdef ZQ_HAVE_CONVERTER_RESOURCE
// The converter's resource lives in this static library; naming it keeps the linker from
// dropping it.
static void InitConverterResource() { Q_INIT_RESOURCE(zoqshcnv); }
#else
static void InitConverterResource() {}
#endif

std::string AppPath;
std::string TempTga;
std::string TempCnv;
std::string TempQsh;
std::string QshName;
std::string CnvOptions;
std::string LastQshPath;
std::string LastSavedPath;
std::string LastSavedType;

TMainForm* MainForm = nullptr;

using platform::RunHandler;

namespace {
const char* const kSection = "StartUp";
const char* const kFailedToConvert = "failed to convert file\r..try again";
const char* const kNeedExtension = "An extension must be specifed to indicate\r the file format.";
const char* const kSaveFilter =
    "tga (.tga)|*.tga|vrx QSH file (.qsh)|*.qsh|bit map (.bmp)|*.bmp|jpeg (.jpg)|*.jpg|"
    "paintbrush (.pcx)|*.pcx|png (.png)|*.png|tif (.tif)|*.tif|windows meta file (.wmf)|*.wmf";

// Why a ".qsh" copy failed, by CopyFileWithDate's result.
std::string CopyFailure(int Result) {
  switch (Result) {
    case 1: return "the QSH file cannot be opened";
    case 2: return "the target cannot be created";
    case 3: return "the QSH file cannot be read";
    case 4: return "the target cannot be written";
    case 5: return "the QSH file's date cannot be read";
    default: return "error " + std::to_string(Result);
  }
}

// Removes the viewer's own link; a file of the user's of that name stays.
void RemoveViewerLink() {
  if (IsViewerLink(TempQsh)) ::unlink(TempQsh.c_str());
}
}  // namespace

int SaveFilterIndex(const std::string& SavedType) {
  static const char* const kTypes[] = {"tga", "qsh", "bmp", "jpg", "pcx", "png", "tif", "wmf"};
  for (int i = 0; i < 8; ++i)
    if (SavedType == kTypes[i]) return i + 1;
  return 1;
}

bool IsViewerLink(const std::string& Name) {
  struct stat name, link;
  return !TempQsh.empty() && ::lstat(Name.c_str(), &name) == 0 && S_ISLNK(name.st_mode) &&
         ::lstat(TempQsh.c_str(), &link) == 0 && name.st_dev == link.st_dev &&
         name.st_ino == link.st_ino;
}

std::string ConverterInputRule(const std::string& Name) {
  const size_t sep = Name.find_last_of("\\/");
  const size_t start = sep == std::string::npos ? 0 : sep + 1;
  const size_t dot = Name.find('.', start);
  return (dot == std::string::npos ? Name : Name.substr(0, dot)) + ".qsh";
}

bool ConverterReadsNameAsGiven(const std::string& Name) {
  // An argument beginning with '-', or with '/' followed by an option's text, is an option.
  if (!Name.empty() && Name[0] == '-') return false;
  if (Name.size() > 1 && Name[0] == '/') {
    const std::string rest = Name.substr(1);
    if (rest.compare(0, 9, "nocompres") == 0 || rest.compare(0, 5, "16bit") == 0 ||
        rest.compare(0, 5, "32bit") == 0)
      return false;
  }
  return ConverterInputRule(Name) == Name;
}

std::string ConverterParameters(const std::string& Input, const std::string& Output) {
  return " \"" + Input + "\" \"" + Output + "\"";
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(536, 336);
  SetFormFont(this, 11);
  SetFormFont(ui->Label1, 13, true);
  QPalette blue = ui->Label1->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  ui->Label1->setPalette(blue);
  ui->Label1->adjustSize();

  ui->DirectoryListBox1->FileList = ui->FileListBox1;
  ui->DriveComboBox1->SetDirList(ui->DirectoryListBox1);
  // The link handed to the converter is a working file, not one of the user's screenshots.
  ui->FileListBox1->Excluded = IsViewerLink;

  SaveDialog1.Owner = this;
  SaveDialog1.Filter = kSaveFilter;

  SpawnApplication1 = new platform::TSpawnApplication(this);
  SpawnApplication1->setObjectName("SpawnApplication1");
  SpawnApplication1->TimeOut = 5;

  connect(ui->FileListBox1, &platform::TFileListBox::OnDblClick, this,
          &TMainForm::FileListBox1DblClick);
  connect(SpawnApplication1, &platform::TSpawnApplication::OnCompleted, this,
          &TMainForm::SpawnApplication1Completed);
  connect(SpawnApplication1, &platform::TSpawnApplication::OnSpawnError, this,
          &TMainForm::SpawnApplication1SpawnError);
  connect(SpawnApplication1, &platform::TSpawnApplication::OnTimeOut, this,
          &TMainForm::SpawnApplication1TimeOut);
  connect(ui->Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
  connect(ui->Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);

  // OnCreate: an exception is reported and creation goes on.
  RunHandler([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  if (!closed_) SpawnApplication1->Cancel();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ExtractResourceToFile(const std::string& ResType, const std::string& ResName,
                                      const std::string& FileName) {
  InitConverterResource();
  QFile resource(QString::fromStdString(":/" + ResType + "/" + ResName));
  if (!resource.open(QIODevice::ReadOnly)) throw platform::EFCreateError(FileName);
  // Written in place, not through a rename: a converter still running from the file keeps it
  // busy (ETXTBSY), and that must fail here as on the original platform.
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) throw platform::EFCreateError(FileName);
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const qint64 n = resource.read(buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    qint64 off = 0;
    while (off < n) {
      const ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  struct stat st;
  if (ok && (::fstat(fd, &st) != 0 || ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU) != 0))
    ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) throw platform::EWriteError();
}

void TMainForm::FormCreate() {
  AppPath = platform::ProgramFolder();
  TempTga = AppPath + "zoqsh2.tga";
  TempCnv = AppPath + "zoqshcnv.exe";
  TempQsh = AppPath + "zoqsh2.qsh";
  // A converter that cannot be written is reported once; the settings are still read, so they
  // are not written back empty at close.
  RunHandler([] { ExtractResourceToFile("EXEFILE", "ZOQSHCNV", TempCnv); });

  // The BMP and metafile classes register no extension themselves; Save As needs them. EMF
  // goes with WMF and is not looked up by itself.
  RunHandler([] {
    if (GraphicClassForFile("*.BMP") == nullptr)
      RegisterGraphicFormat("BMP", "Bitmap file", TBitmapGraphic::StaticClass());
    if (GraphicClassForFile("*.WMF") == nullptr) {
      RegisterGraphicFormat("WMF", "Windows meta file", TMetaFileGraphic::StaticClass());
      RegisterGraphicFormat("EMF", "Enhanced meta file", TMetaFileGraphic::StaticClass());
    }
  });

  LastQshPath = QSHvueINI.ReadString(kSection, "Last QSH Path", AppPath);
  LastSavedPath = QSHvueINI.ReadString(kSection, "Last Saved Path", AppPath);
  LastSavedType = QSHvueINI.ReadString(kSection, "Last Saved Type", ".tga");

  // An empty stored folder has no first character to take a drive from: show the program folder.
  ShowBrowseFolder(LastQshPath.empty() ? AppPath : LastQshPath);
}

void TMainForm::ShowBrowseFolder(const std::string& Folder) {
  const bool shown = RunHandler([&] {
    ui->DriveComboBox1->SetDrive(Folder);
    ui->DirectoryListBox1->SetDirectory(Folder);
  });
  if (!shown && Folder != AppPath) {
    RunHandler([&] {
      ui->DriveComboBox1->SetDrive(AppPath);
      ui->DirectoryListBox1->SetDirectory(AppPath);
    });
  }
}

void TMainForm::FileListBox1DblClick(QObject*) {
  // One conversion at a time: TempTga, the converter file and the wait are single.
  if (SpawnApplication1->Running()) return;
  const bool started = RunHandler([this] {
    converting_.emplace();
    QshName = ui->FileListBox1->GetFileName();
    LastQshPath = platform::DirectoryPartOf(QshName);
    CnvOptions = ConverterParameters(QshName, TempTga);
    platform::DeleteFile(TempTga);
    ui->ImageScrollBox1->Clear();
    ui->Button1->setEnabled(false);
    ui->Button2->setEnabled(false);
    // The converter rewrites some names ("shot.v2.qsh" would read "shot.qsh"): those go through
    // a link of a name it keeps, so the picture is always the file double-clicked.
    RemoveViewerLink();
    std::string input = QshName;
    if (!QshName.empty() && !ConverterReadsNameAsGiven(QshName)) {
      if (::symlink(QshName.c_str(), TempQsh.c_str()) != 0) throw platform::EInOutError(errno);
      input = TempQsh;
    }
    SpawnApplication1->FileName = TempCnv;
    SpawnApplication1->RunParameters = {input, TempTga};
    SpawnApplication1->Execute();
  });
  if (!started) converting_.reset();
}

void TMainForm::ConversionFailed() {
  platform::ShowMessage(platform::MsgKind::Information, "Information", kFailedToConvert);
}

void TMainForm::SpawnApplication1Completed(QObject*) {
  RunHandler([this] {
    if (platform::FileExists(TempTga)) {
      ui->ImageScrollBox1->SetFileName(TempTga);
      ui->Button1->setEnabled(true);
      ui->Button2->setEnabled(true);
    } else {
      ConversionFailed();
    }
  });
  converting_.reset();
  platform::SetScreenCursor(platform::crDefault);
}

void TMainForm::SpawnApplication1SpawnError(QObject*, int) {
  RunHandler([this] { ConversionFailed(); });
  converting_.reset();
  platform::SetScreenCursor(platform::crDefault);
}

void TMainForm::SpawnApplication1TimeOut(QObject*) {
  RunHandler([this] { ConversionFailed(); });
  converting_.reset();
  platform::SetScreenCursor(platform::crDefault);
}

void TMainForm::Button1Click() {
  RunHandler([this] {
    if (ui->ImageScrollBox1->FileName().empty()) {
      platform::ShowMessage(platform::MsgKind::Information, "Information",
                            "Oops...no Image to Zoom");
      return;
    }
    if (ZoomView == nullptr) return;
    // The opening steps run before the window takes input; a screenshot that cannot be read is
    // reported and the window opens empty.
    RunHandler([] { ZoomView->FormActivate(); });
    platform::ShowModal(*ZoomView);
  });
}

void TMainForm::Button2Click() {
  RunHandler([this] {
    imageview::TImageScrollBox* picture = ui->ImageScrollBox1;
    if (picture->FileName().empty()) {
      platform::SetScreenCursor(platform::crDefault);
      return;
    }
    SaveDialog1.FileName = "VRXScreenShot";
    SaveDialog1.DefaultExt = LastSavedType;
    SaveDialog1.FilterIndex = SaveFilterIndex(LastSavedType);
    SaveDialog1.InitialDir = LastSavedPath;
    if (!SaveDialog1.Execute()) return;

    const std::string name = SaveDialog1.FileName;
    if (!platform::HasExtension(name)) {
      platform::ShowMessage(platform::MsgKind::Confirm, "Confirm", kNeedExtension);
      return;
    }
    if (platform::FileExists(name) &&
        platform::ShowMessage(platform::MsgKind::Confirm, "Confirm",
                              "File " + name + " exists.\r" + " Overwrite ?",
                              platform::MsgButtons::YesNo) != platform::MsgResult::Yes)
      return;
    // Only the lower-case ".qsh" copies the screenshot itself; any other case asks the registry.
    if ("." + platform::FileExtensionNoDot(name) == ".qsh") {
      const int result = platform::CopyFileWithDate(QshName, name);
      if (result != 0) {
        platform::ShowMessage(platform::MsgKind::Information, "Information",
                              "failed to copy file\r" + CopyFailure(result));
        return;
      }
    } else {
      picture->SaveToFile(name);
    }
    ui->FileListBox1->Update();
    LastSavedPath = platform::DirectoryPartOf(name);
    LastSavedType = platform::FileExtensionNoDot(name);
  });
}

void TMainForm::Button3Click() {
  RunHandler([] {
    if (AboutBox != nullptr) platform::ShowModal(*AboutBox);
  });
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  // A converter still running is ended and reaped before its files are touched; its outcome is
  // dropped.
  SpawnApplication1->Cancel();
  converting_.reset();
  platform::SetScreenCursor(platform::crDefault);
  platform::DeleteFile(TempCnv);
  platform::DeleteFile(TempTga);
  RemoveViewerLink();
  // The first failed key is reported and ends the writing; the form closes all the same.
  RunHandler([this] {
    QSHvueINI.WriteString(kSection, "Last QSH Path", LastQshPath);
    QSHvueINI.WriteString(kSection, "Last Saved Path", LastSavedPath);
    QSHvueINI.WriteString(kSection, "Last Saved Type", LastSavedType);
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
