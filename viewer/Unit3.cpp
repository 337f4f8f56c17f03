// Unit3.cpp: the About box.
#include "Unit3.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "AppException.h"
#include "Dialogs.h"
#include "FormHelpers.h"
#include "Unit4.h"
#include "ui_Unit3.h"

// Builds a fixed-size About box whose picture is painted in code instead of being loaded from a
// file. Each showing centres the window again, and its Details button opens the shared Details
// dialog modally on top. The global pointer starts null and is cleared again when the box it
// points to is destroyed.
TAboutBox* AboutBox = nullptr;

namespace {
// The About picture: a small screen with a picture on it.
QPixmap AboutPicture() {
  QPixmap pixmap(105, 57);
  pixmap.fill(QColor(192, 192, 192));
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(QColor(32, 32, 48));
  p.drawRect(18, 4, 68, 42);
  QLinearGradient sky(0, 8, 0, 42);
  sky.setColorAt(0, QColor(70, 130, 220));
  sky.setColorAt(1, QColor(200, 230, 255));
  // The fill draws no outline: it covers x 22 to 82 and y 8 to 42, which leaves a dark rim three
  // pixels wide inside the black frame at x 18 to 86 and y 4 to 46.
  p.fillRect(22, 8, 61, 35, sky);
  p.setBrush(QColor(40, 140, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(40, 44), 24, 12);
  p.setBrush(QColor(250, 210, 60));
  p.drawEllipse(QPoint(70, 16), 5, 5);
  p.setPen(Qt::black);
  p.setBrush(QColor(128, 128, 128));
  p.drawRect(44, 47, 16, 4);
  p.drawRect(34, 51, 36, 4);
  return pixmap;
}
}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(298, 161);
  SetFormFont(this, 11);
  ui->ProgramIcon->setPixmap(AboutPicture());
  for (QLabel* label : {ui->ProductName, ui->Version, ui->Label3, ui->Label1, ui->Label2})
    label->adjustSize();
  connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->Details, &QPushButton::clicked, this, &TAboutBox::DetailsClick);
}

TAboutBox::~TAboutBox() {
  if (AboutBox == this) AboutBox = nullptr;
}

void TAboutBox::showEvent(QShowEvent* event) {
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

void TAboutBox::DetailsClick() {
  platform::RunHandler([] {
    // Without a Details dialog the click does nothing.
    if (DetailsDlg != nullptr) platform::ShowModal(*DetailsDlg);
  });
}
