// Screen.cpp: the screen's logical resolution through Qt.
#include "Screen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {
namespace {

int DpiOf(bool horizontal) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 96;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  const long r = std::lround(dpi);
  return r > 0 && r <= 65535 ? static_cast<int>(r) : 96;
}

}  // namespace

int ScreenLogicalDpiX() { return DpiOf(true); }
int ScreenLogicalDpiY() { return DpiOf(false); }

void ProcessMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace platform
