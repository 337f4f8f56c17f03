// Unit2.cpp: the zoom window: opening it on the screenshot, the zoom percentage, grabbing a
// region through the clipboard and keeping it.
#include "Unit2.h"

#include <QCloseEvent>

#include "AppException.h"
#include "Clipboard.h"
#include "DeRaVori.h"
#include "Dialogs.h"
#include "FormHelpers.h"
#include "ImageScrollBox.h"
#include "Unit1.h"
#include "UpDown.h"
#include "ui_Unit1.h"
#include "ui_Unit2.h"

using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using platform::RunHandler;

TZoomView* ZoomView = nullptr;
bool RegionGrabbed = false;
const char* const kPercentMessage = "Percent must be a number from 1 thru 300";

TZoomView::TZoomView(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TZoomView>()) {
  ui->setupUi(this);
  SetFormFont(this, 11);
  SetFormFont(ui->Label1, 13, true);
  SetFormFont(ui->ZoomEdit, 16, true);
  ui->ZoomEdit->setFixedSize(41, 25);
  ui->Label1->adjustSize();
  ui->ZoomUpDown->SetAssociate(ui->ZoomEdit);
  // The panel's controls stand where the form definition puts them, outside any layout: the
  // window keeps room for all of them, with the edit's margin after the last.
  ui->Panel1->setMinimumWidth(ui->Panel1->childrenRect().right() + 1 + ui->ZoomEdit->y());

  connect(ui->ZoomEdit, &QLineEdit::textChanged, this, &TZoomView::ZoomEditChange);
  connect(ui->ImageScrollBox1, &imageview::TImageScrollBox::OnQuickSelect, this,
          &TZoomView::ImageScrollBox1QuickSelect, Qt::DirectConnection);
}

TZoomView::~TZoomView() {
  if (ZoomView == this) ZoomView = nullptr;
}

void TZoomView::FormActivate() {
  // Set before the load, so that a window whose screenshot cannot be read opens empty and with
  // nothing grabbed, never with an earlier picture or an earlier grab to keep.
  RegionGrabbed = false;
  ui->ImageScrollBox1->SetMouseMode(1);
  ui->ImageScrollBox1->LoadFromFile(TempTga);
}

void TZoomView::ZoomEditChange() {
  RunHandler([this] {
    auto complain = [this] {
      platform::ShowMessage(MsgKind::Plain, platform::ApplicationTitle(), kPercentMessage);
      ui->ZoomEdit->setText("100");  // runs this handler again, nested, with "100"
    };
    int percent = 0;
    if (!platform::ParseWholeNumber(ui->ZoomEdit->text(), percent)) {
      complain();
      percent = 100;
    }
    if (percent > 300 || percent < 1) complain();
    if (!platform::ParseWholeNumber(ui->ZoomEdit->text(), percent)) percent = 100;
    ui->ZoomUpDown->setPosition(percent);
    ui->ImageScrollBox1->SetZoomPercent(percent);
  });
}

void TZoomView::ImageScrollBox1QuickSelect(imageview::TImageScrollBox*, TDibGraphic* Graphic,
                                           const platform::TRect&) {
  RunHandler([this, Graphic] {
    if (platform::ShowMessage(MsgKind::Confirm, "Confirm", "Grab Selected Region?",
                              MsgButtons::YesNo) != MsgResult::Yes)
      return;
    platform::TClipboard* clipboard = platform::Clipboard();
    clipboard->CopyFrom(Graphic);
    // Read back into a picture of its own first: should the clipboard have changed meanwhile
    // (another program took it over), the view keeps what it showed.
    TDibGraphic region;
    region.CopyFrom(clipboard);
    imageview::TImageScrollBox* view = ui->ImageScrollBox1;
    view->Clear();
    view->Graphic()->CopyFrom(&region);
    view->UpdateView();
    RegionGrabbed = true;
  });
}

bool TZoomView::FormClose() {
  if (!RegionGrabbed) return true;
  if (platform::ShowMessage(MsgKind::Confirm, "Confirm", "Keep this Selected Region?",
                            MsgButtons::YesNo) != MsgResult::Yes)
    return true;
  return RunHandler([this] {
    ui->ImageScrollBox1->SaveToFile(TempTga);
    if (MainForm == nullptr) return;
    imageview::TImageScrollBox* main = MainForm->ui->ImageScrollBox1;
    main->Clear();
    main->SetFileName(TempTga);
  });
}

void TZoomView::reject() { close(); }

void TZoomView::closeEvent(QCloseEvent* event) {
  if (!FormClose()) {
    event->ignore();
    return;
  }
  event->accept();
  QDialog::done(QDialog::Rejected);  // hides the window and ends its modal loop
}
