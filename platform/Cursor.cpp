// Cursor.cpp: the screen cursor as a single application-wide override.
#include "Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {
namespace {
TCursor current = crDefault;
int guards = 0;

bool HaveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

void SetScreenCursor(TCursor Cursor) {
  if (Cursor == crHourGlass) {
    if (HaveGui()) {
      if (QGuiApplication::overrideCursor() != nullptr)
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
      else
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    current = crHourGlass;
    return;
  }
  // Qt's override cursor is a stack: unwind all of it so that one crDefault always ends the
  // busy state.
  if (HaveGui())
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  current = crDefault;
  guards = 0;
}

TCursor ScreenCursor() { return current; }

TBusyCursor::TBusyCursor() {
  ++guards;
  SetScreenCursor(crHourGlass);
}

TBusyCursor::~TBusyCursor() {
  if (guards > 0 && --guards == 0) SetScreenCursor(crDefault);
}

}  // namespace platform
