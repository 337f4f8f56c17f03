// ProgramMain.cpp: the viewer's start-up routine and the forms' placement.
#include "ProgramMain.h"

#include <QApplication>
#include <QEvent>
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

// Holds a window at the top-left corner with its outer size, frame included, at Limit. The frame
// is known only once the window system has framed the window, after it was first shown, so the
// size is set again whenever the frame changes; the user's own moves and resizes stay.
class TOuterSizeLimit : public QObject {
 public:
  static constexpr const char* kName = "OuterSizeLimit";

  TOuterSizeLimit(QWidget* Window, QSize Limit) : QObject(Window), window_(Window), limit_(Limit) {
    setObjectName(kName);
    Window->installEventFilter(this);
    Apply();
  }

  bool eventFilter(QObject*, QEvent* Event) override {
    const QEvent::Type t = Event->type();
    if (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) {
      if (OuterSize(window_) - window_->size() != frame_) Apply();
    }
    return false;
  }

 private:
  void Apply() {
    frame_ = OuterSize(window_) - window_->size();
    window_->move(0, 0);
    window_->resize(limit_ - frame_);
  }

  QWidget* window_;
  QSize limit_;
  QSize frame_;
};
}  // namespace

QSize ZoomWindowSize(QSize Screen) {
  return QSize(std::min(Screen.width(), 660), std::min(Screen.height(), 560));
}

void PlaceForms() {
  const QSize screen = ScreenSize();
  if (MainForm != nullptr) MainForm->move(CentredPosition(screen, OuterSize(MainForm)));
  if (ZoomView != nullptr) {
    delete ZoomView->findChild<QObject*>(TOuterSizeLimit::kName, Qt::FindDirectChildrenOnly);
    new TOuterSizeLimit(ZoomView, ZoomWindowSize(screen));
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
