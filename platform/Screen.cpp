// Screen.cpp: the screen's logical resolution through Qt.
#include "Screen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {
namespace {

// The primary screen, or nullptr when there is none (no QGuiApplication, or no screen).
const QScreen* PrimaryScreen() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return QGuiApplication::primaryScreen();
}

int DpiOf(bool horizontal) {
  const QScreen* screen = PrimaryScreen();
  if (screen == nullptr) return 96;
  const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  const long r = std::lround(dpi);
  return r > 0 && r <= 65535 ? static_cast<int>(r) : 96;
}

}  // namespace

int ScreenLogicalDpiX() { return DpiOf(true); }
int ScreenLogicalDpiY() { return DpiOf(false); }

QSize ScreenPixels() {
  if (const QScreen* screen = PrimaryScreen()) {
    const QSize s = screen->geometry().size();
    if (s.width() > 0 && s.height() > 0) return s;
  }
  return QSize(1024, 768);
}

void ProcessMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace platform
