// Screen.h: what the library needs to know about the screen, and a way to let pending events run.
#pragma once

#include <QSize>

namespace platform {

// The primary screen's logical pixels per inch, rounded to the nearest integer; 96 when there is
// no screen (no QGuiApplication, or no primary screen).
int ScreenLogicalDpiX();
int ScreenLogicalDpiY();

// The primary screen's size in pixels; 1024 x 768 when there is no screen.
QSize ScreenPixels();

// Lets the event loop process what is pending once (nothing without an application object).
void ProcessMessages();

}  // namespace platform
