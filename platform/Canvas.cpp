// Canvas.cpp: the canvas over a device context.
#include "Canvas.h"

#include <QPainter>

#include "Gdi.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace platform {

TCanvas::TCanvas(QPaintDevice* Device) : own_(std::make_unique<GdiDC>()) {
  own_->device = Device;
  handle_ = own_.get();
}

TCanvas::TCanvas(QPainter* Painter) : own_(std::make_unique<GdiDC>()) {
  own_->painter = Painter;
  handle_ = own_.get();
}

// Defined here, where Gdi.h is included, because unique_ptr needs the complete GdiDC to delete it.
TCanvas::~TCanvas() = default;

// Rebinding does not free own_; a context made by a constructor lives until the canvas goes.
void TCanvas::SetHandle(HDC DC) { handle_ = DC; }

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  Graphic->DrawOnCanvas(*this, Rect(X, Y, X + Graphic->Width(), Y + Graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (Graphic == nullptr || Graphic->Empty()) return;
  Graphic->DrawOnCanvas(*this, R);
}

// If this throws, the TCanvasPaint being constructed never exists, so no unmatched EndPaint
// follows.
QPainter& TCanvas::BeginPaint() {
  if (handle_ == nullptr) throw EInvalidGraphic("Canvas does not allow drawing");
  return handle_->BeginPaint();
}

// Does nothing when the canvas has been unbound.
void TCanvas::EndPaint() {
  if (handle_ != nullptr) handle_->EndPaint();
}

}  // namespace platform
