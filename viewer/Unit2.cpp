// Unit2.cpp: the zoom window's form.
#include "Unit2.h"

#include "FormHelpers.h"
#include "ui_Unit2.h"

TZoomView* ZoomView = nullptr;

TZoomView::TZoomView(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TZoomView>()) {
  ui->setupUi(this);
  SetFormFont(this, 11);
  SetFormFont(ui->Label1, 13, true);
  SetFormFont(ui->ZoomEdit, 16, true);
  ui->ZoomEdit->setFixedSize(41, 25);
  ui->Label1->adjustSize();
}

TZoomView::~TZoomView() {
  if (ZoomView == this) ZoomView = nullptr;
}
