// FormHelpers.cpp: fonts and placement shared by the forms.
#include "FormHelpers.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void SetFormFont(QWidget* Widget, int PixelHeight, bool Bold) {
  QFont font = Widget->font();
  // The forms' positions were laid out for MS Sans Serif; where it is missing, a face of about
  // its width (Liberation Sans, Arial's metrics) keeps captions clear of the controls beside
  // them, which the wider default face would run under.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(PixelHeight);
  font.setBold(Bold);
  Widget->setFont(font);
}

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().size() : QSize(640, 480);
}

QSize OuterSize(const QWidget* Form) {
  const QSize frame = Form->frameGeometry().size();
  return frame.isValid() && !frame.isEmpty() ? frame : Form->size();
}

QPoint CentredPosition(QSize Screen, QSize Form) {
  return QPoint((Screen.width() - Form.width()) / 2, (Screen.height() - Form.height()) / 2);
}

void CentreOnScreen(QWidget* Form) { Form->move(CentredPosition(ScreenSize(), OuterSize(Form))); }
