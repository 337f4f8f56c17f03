// Canvas.h: the class library's drawing surface, bound to a device context: a memory context
// (drawing lands in the bitmap selected into it, in the bitmap's own format), a Qt paint device
// or a painter that the caller has begun (a widget's paint event).
#pragma once

#include <memory>

#include "GdiTypes.h"

class QPaintDevice;
class QPainter;

namespace platform {

class TGraphic;

class TCanvas {
 public:
  // No context until SetHandle gives one.
  TCanvas() = default;
  // A context of the canvas's own over a Qt paint device (a QImage, a QPixmap, a widget while
  // it paints); a painter is begun on it for each drawing operation or paint session.
  explicit TCanvas(QPaintDevice* Device);
  // A context of the canvas's own over a painter that is active for the canvas's lifetime.
  explicit TCanvas(QPainter* Painter);
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Handle() const { return handle_; }
  // Binds the canvas to a context that someone else owns (nullptr unbinds it).
  void SetHandle(HDC DC);

  // Draws a picture with its top-left corner at (X, Y), at its own size.
  void Draw(int32_t X, int32_t Y, TGraphic* Graphic);
  // Draws a picture stretched into Rect.
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);

  // Painting with Qt on the canvas. Sessions nest; for a memory context what was painted
  // reaches its bitmap when the outermost session ends. BeginPaint raises EInvalidGraphic
  // "Canvas does not allow drawing" when there is no context or nothing to paint on.
  QPainter& BeginPaint();
  void EndPaint();

 private:
  HDC handle_ = nullptr;
  std::unique_ptr<GdiDC> own_;  // the context of a canvas made over a device or painter
};

// One paint session on a canvas for the lifetime of the object.
class TCanvasPaint {
 public:
  explicit TCanvasPaint(TCanvas& Canvas) : canvas_(Canvas), painter_(Canvas.BeginPaint()) {}
  ~TCanvasPaint() { canvas_.EndPaint(); }
  TCanvasPaint(const TCanvasPaint&) = delete;
  TCanvasPaint& operator=(const TCanvasPaint&) = delete;
  QPainter& operator*() const { return painter_; }
  QPainter* operator->() const { return &painter_; }

 private:
  TCanvas& canvas_;
  QPainter& painter_;
};

}  // namespace platform
