// FormHelpers.h: what every form takes for its looks and place: the fonts, the screen's size,
// a form's outer size and centring on the screen.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// The forms' fonts: MS Sans Serif or the nearest face of its width, else the platform's
// sans-serif face, at a character height in pixels.
void SetFormFont(QWidget* Widget, int PixelHeight, bool Bold = false);

// The primary screen's size; 640 by 480 without a screen.
QSize ScreenSize();
// A form's outer size, frame included once the window system has framed it; until then (and
// where there is no frame) its own size.
QSize OuterSize(const QWidget* Form);
// (Screen - Form) / 2 on each axis, in integer division that truncates toward zero.
QPoint CentredPosition(QSize Screen, QSize Form);
// Centres a form (its outer size) on the primary screen.
void CentreOnScreen(QWidget* Form);
