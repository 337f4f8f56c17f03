// ImageScrollBox.cpp: the image view: loading and saving through the registry, the layout, the
// one conversion for painting, and drag scrolling.
#include "ImageScrollBox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <climits>
#include <cmath>
#include <vector>

#include "Cursor.h"
#include "Canvas.h"
#include "DeRaVori.h"
#include "DeRaVoriDraw.h"
#include "FileRoutines.h"

namespace imageview {

using namespace platform;

int32_t ZoomedSide(int32_t Side, double Percent) {
  const double v = std::nearbyint(static_cast<double>(Side) * Percent / 100.0);  // halves to even
  if (!(v >= 1)) return 1;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

TViewLayout LayoutView(int32_t PictureWidth, int32_t PictureHeight, TZoomMode Mode,
                       double ZoomPercent, int32_t ViewWidth, int32_t ViewHeight,
                       int32_t ScrollBarExtent) {
  TViewLayout l;
  if (PictureWidth <= 0 || PictureHeight <= 0) return l;
  if (Mode == zmFitWidth) {
    if (ViewWidth < 1) ViewWidth = 1;
    l.Percent = static_cast<double>(ViewWidth) / PictureWidth * 100.0;
    l.DisplayHeight = ZoomedSide(PictureHeight, l.Percent);
    if (l.DisplayHeight > ViewHeight && ViewWidth > ScrollBarExtent) {
      l.VertBar = true;
      l.Percent = static_cast<double>(ViewWidth - ScrollBarExtent) / PictureWidth * 100.0;
    }
  } else {
    l.Percent = Mode == zmPercent ? ZoomPercent : 100.0;
  }
  l.DisplayWidth = ZoomedSide(PictureWidth, l.Percent);
  l.DisplayHeight = ZoomedSide(PictureHeight, l.Percent);
  if (Mode != zmFitWidth) {
    int32_t w = ViewWidth, h = ViewHeight;
    l.HorzBar = l.DisplayWidth > w;
    if (l.HorzBar) h -= ScrollBarExtent;
    l.VertBar = l.DisplayHeight > h;
    if (l.VertBar && !l.HorzBar) {
      w -= ScrollBarExtent;
      l.HorzBar = l.DisplayWidth > w;
    }
  }
  return l;
}

TImageScrollBox::TImageScrollBox(QWidget* parent)
    : QAbstractScrollArea(parent), graphic_(std::make_unique<TDibGraphic>()) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
}

TImageScrollBox::~TImageScrollBox() = default;

void TImageScrollBox::LoadFromFile(const std::string& Name) {
  try {
    std::unique_ptr<TDibGraphic> picture = CreateGraphicForFile(Name);
    picture->LoadFromFile(Name);
    graphic_ = std::move(picture);
    fileName_ = Name;
    UpdateView();
  } catch (...) {
    Clear();
    throw;
  }
}

void TImageScrollBox::SaveToFile(const std::string& Name) {
  std::unique_ptr<TDibGraphic> writer = CreateGraphicForFile(Name);
  TFileReplacement file;
  if (!file.Begin(Name)) throw EFCreateError(Name);
  {
    TBusyCursor busy;
    // Writers hand over rows and pieces of headers: gathered, they make few system calls.
    THandleStream stream(file.Handle(), 256 * 1024);
    writer->CopyFrom(graphic_.get());
    writer->WriteToStream(stream);
    stream.FlushBuffer();
    writer.reset();
  }
  switch (file.Commit()) {
    case TFileReplacement::Committed: break;
    case TFileReplacement::FlushFailed: throw EWriteError();
    case TFileReplacement::RenameFailed: throw EFCreateError(Name);
  }
  fileName_ = Name;
}

void TImageScrollBox::Clear() {
  graphic_ = std::make_unique<TDibGraphic>();
  fileName_.clear();
  UpdateView();
}

void TImageScrollBox::SetZoomMode(TZoomMode Mode) {
  zoomMode_ = Mode;
  Relayout();
}

void TImageScrollBox::SetZoomPercent(double Value) {
  if (graphic_->IsEmptyImage() || Value <= 0.1) return;
  zoomPercent_ = Value;
  zoomMode_ = zmPercent;
  Relayout();
}

void TImageScrollBox::UpdateView() {
  PixelsChanged(*graphic_);
  Relayout();
}

void TImageScrollBox::Relayout() {
  const QRect room = contentsRect();
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  layout_ = LayoutView(graphic_->Width(), graphic_->Height(), zoomMode_, zoomPercent_,
                       room.width(), room.height(), extent);
  setHorizontalScrollBarPolicy(layout_.HorzBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(layout_.VertBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int viewW = room.width() - (layout_.VertBar ? extent : 0);
  const int viewH = room.height() - (layout_.HorzBar ? extent : 0);
  horizontalScrollBar()->setRange(0, std::max(0, layout_.DisplayWidth - viewW));
  horizontalScrollBar()->setPageStep(std::max(1, viewW));
  verticalScrollBar()->setRange(0, std::max(0, layout_.DisplayHeight - viewH));
  verticalScrollBar()->setPageStep(std::max(1, viewH));
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  viewport()->update();
}

QPoint TImageScrollBox::PictureOrigin() const {
  return QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void TImageScrollBox::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
  if (graphic_->IsEmptyImage()) return;
  // The picture draws itself, scaled into its displayed rectangle; only the part inside the
  // viewport is converted and scaled, and the conversion is kept until the picture changes.
  TCanvas canvas(&painter);
  const QPoint o = PictureOrigin();
  graphic_->DrawOnCanvas(canvas, Rect(o.x(), o.y(), o.x() + layout_.DisplayWidth,
                                      o.y() + layout_.DisplayHeight));
}

void TImageScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

void TImageScrollBox::scrollContentsBy(int, int) { viewport()->update(); }

bool TImageScrollBox::OverPicture(const QPoint& p) const {
  if (graphic_->IsEmptyImage()) return false;
  return QRect(PictureOrigin(), QSize(layout_.DisplayWidth, layout_.DisplayHeight)).contains(p);
}

void TImageScrollBox::SetHandCursor(const QPoint& p) {
  if (dragging_) viewport()->setCursor(Qt::ClosedHandCursor);
  else if (mouseMode_ == 0 && OverPicture(p)) viewport()->setCursor(Qt::OpenHandCursor);
  else viewport()->unsetCursor();
}

void TImageScrollBox::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (mouseMode_ == 0 && event->button() == Qt::LeftButton && OverPicture(p)) {
    dragging_ = true;
    dragStart_ = p;
    dragScroll_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  }
  SetHandCursor(p);
}

void TImageScrollBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (dragging_) {
    const QPoint delta = p - dragStart_;
    horizontalScrollBar()->setValue(dragScroll_.x() - delta.x());
    verticalScrollBar()->setValue(dragScroll_.y() - delta.y());
  }
  SetHandCursor(p);
}

void TImageScrollBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  SetHandCursor(event->position().toPoint());
}

}  // namespace imageview

