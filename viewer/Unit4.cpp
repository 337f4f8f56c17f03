// Unit4.cpp: the Details dialog.
#include "Unit4.h"

#include <QEvent>
#include <QLabel>
#include <algorithm>

#include "AppException.h"
#include "FileRoutines.h"
#include "FormHelpers.h"
#include "Unit1.h"
#include "ui_Unit4.h"

// Shows the viewer's global paths and last conversion strings as a snapshot in labels. Changes to
// those globals are not signalled here, so both showing and activating the window go through
// FormActivate, which reads them all afresh and checks again whether the converter file exists.
TDetailsDlg* DetailsDlg = nullptr;

TDetailsDlg::TDetailsDlg(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TDetailsDlg>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(489, 214);
  SetFormFont(this, 11);
  connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  // The caption labels' boxes end at x = 64; a face wider than the design's grows them leftward.
  for (QLabel* caption : {ui->Label1, ui->Label3, ui->Label5, ui->Label8, ui->Label10}) {
    const QRect box = caption->geometry();
    const int width = std::max(box.width(), caption->sizeHint().width());
    // QRect::right() is left + width - 1, hence the + 1. A box at x = 24 with width 40 ends at 64;
    // if its text needs 50, it moves to x = 14 and still ends at 64.
    caption->setGeometry(box.right() + 1 - width, box.top(), width, box.height());
  }
}

TDetailsDlg::~TDetailsDlg() {
  if (DetailsDlg == this) DetailsDlg = nullptr;
}

void TDetailsDlg::FormActivate() {
  platform::RunHandler([this] {
    const auto set = [](QLabel* label, const std::string& text) {
      label->setText(QString::fromLocal8Bit(text.c_str()));
      label->adjustSize();
    };
    set(ui->Label2, AppPath);
    set(ui->Label4, TempTga);
    set(ui->Label6, TempCnv);
    set(ui->Label7, platform::FileExists(TempCnv) ? "tempCNV exists" : "tempCNV missing");
    set(ui->Label9, QshName);
    set(ui->Label11, CnvOptions);
  });
}

void TDetailsDlg::showEvent(QShowEvent* event) {
  CentreOnScreen(this);
  FormActivate();
  QDialog::showEvent(event);
}

bool TDetailsDlg::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  // The event goes on to QDialog in every case, since the refresh only adds to the normal
  // handling, which also delivers showEvent.
  return QDialog::event(event);
}
