// ProgramMain.cpp: the viewer's start-up routine and the forms' placement.
#include "ProgramMain.h"

#include <QApplication>
#include <algorithm>

#include "AppException.h"
#include "Dialogs.h"
#include "FileRoutines.h"
#include "FormHelpers.h"
#include "ImagingUnits.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

const char* const kAlreadyRunning = "VRX QSH file Viewer is already running from this folder.";

namespace {
const char* const kTitle = "VRX QSH file Viewer";
}  // namespace

QSize ZoomWindowSize(QSize Screen) {
  return QSize(std::min(Screen.width(), 660), std::min(Screen.height(), 560));
}

void PlaceForms() {
  const QSize screen = ScreenSize();
  if (MainForm != nullptr) MainForm->move(CentredPosition(screen, OuterSize(MainForm)));
  if (ZoomView != nullptr) {
    // The limit holds for the outer size: take the frame off for the client area.
    const QSize frame = OuterSize(ZoomView) - ZoomView->size();
    ZoomView->move(0, 0);
    ZoomView->resize(ZoomWindowSize(screen) - frame);
  }
}

void CreateForms() {
  MainForm = new TMainForm();
  ZoomView = new TZoomView();
  AboutBox = new TAboutBox();
  DetailsDlg = new TDetailsDlg();
}

void DestroyForms() {
  delete DetailsDlg;
  delete AboutBox;
  delete ZoomView;
  delete MainForm;
  for (std::string* s : {&AppPath, &TempTga, &TempCnv, &TempQsh, &QshName, &CnvOptions,
                         &LastQshPath, &LastSavedPath, &LastSavedType})
    s->clear();
}

bool ClaimProgramFolder(platform::TFolderLock& Lock) {
  if (Lock.TryLock(platform::ProgramFolder()) != platform::TFolderLock::HeldElsewhere) return true;
  platform::ShowMessage(platform::MsgKind::Plain, platform::ApplicationTitle(), kAlreadyRunning);
  return false;
}

int ProgramMain(const char* ProgramPath) {
  InitializeImagingUnits();
  int argc = 1;
  char* argv[] = {const_cast<char*>(ProgramPath), nullptr};
  QApplication application(argc, argv);
  platform::SetApplicationTitle(kTitle);

  // One viewer per program folder owns its working files and settings.
  platform::TFolderLock lock;
  if (!ClaimProgramFolder(lock)) {
    FinalizeImagingUnits();
    return 1;
  }

  CreateForms();
  MainForm->show();
  PlaceForms();
  const int status = QApplication::exec();
  DestroyForms();
  FinalizeImagingUnits();
  return status;
}
