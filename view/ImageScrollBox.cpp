// ImageScrollBox.cpp: the image view: loading and saving through the registry, the layout, the
// one conversion for painting, drag scrolling, and quick select with its band and its cut.
#include "ImageScrollBox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPen>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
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
  // The paint covers every pixel (picture or background), so scrolling can move pixels.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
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

void TImageScrollBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPoint o = PictureOrigin();
  const QRect picture = graphic_->IsEmptyImage()
                            ? QRect()
                            : QRect(o, QSize(layout_.DisplayWidth, layout_.DisplayHeight));
  // The background only where the picture does not cover the view.
  const QRegion background = event->region().subtracted(QRegion(picture));
  for (const QRect& r : background) painter.fillRect(r, palette().color(QPalette::Window));
  if (picture.isEmpty()) return;
  // The picture draws itself, scaled into its displayed rectangle, once for each part that is
  // to be painted: only that part is converted and scaled (a one-pixel scroll paints a strip of
  // one pixel, a moving band its edges), and what was scaled for a part is kept for its next
  // paint. A region of many pieces is painted as its bounding rectangle.
  TCanvas canvas(&painter);
  const TRect where = Rect(o.x(), o.y(), o.x() + layout_.DisplayWidth,
                           o.y() + layout_.DisplayHeight);
  const QRegion parts = event->region() & picture;
  auto drawPart = [&](const QRect& part) {
    painter.setClipRect(part);
    graphic_->DrawOnCanvas(canvas, where);
  };
  if (parts.rectCount() <= 8) {
    for (const QRect& part : parts) drawPart(part);
  } else {
    drawPart(parts.boundingRect());
  }
  painter.setClipping(false);
  // The band is drawn over the painted picture, never into it: white under black dots, so it
  // shows on dark and light pictures alike.
  if (const std::optional<QRect> outline = BandOutline()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0, Qt::SolidLine));
    painter.drawRect(*outline);
    painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter.drawRect(*outline);
  }
}

void TImageScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

// What stays in view moves with the window system's pixels; only what comes into view is painted.
void TImageScrollBox::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

bool TImageScrollBox::OverPicture(const QPoint& p) const {
  if (graphic_->IsEmptyImage()) return false;
  return QRect(PictureOrigin(), QSize(layout_.DisplayWidth, layout_.DisplayHeight)).contains(p);
}

void TImageScrollBox::SetHandCursor(const QPoint& p) {
  if (dragging_) viewport()->setCursor(Qt::ClosedHandCursor);
  else if (mouseMode_ == 0 && OverPicture(p)) viewport()->setCursor(Qt::OpenHandCursor);
  else viewport()->unsetCursor();
}

void TImageScrollBox::SetMouseMode(int Mode) {
  mouseMode_ = Mode;
  dragging_ = false;
  if (selecting_) {
    UpdateBand();
    selecting_ = false;
  }
}

QPoint TImageScrollBox::ClampedPicturePoint(const QPoint& p) const {
  const QPoint d = p - PictureOrigin();
  return QPoint(std::clamp(d.x(), 0, layout_.DisplayWidth),
                std::clamp(d.y(), 0, layout_.DisplayHeight));
}

TRect TImageScrollBox::SelectionRect() const {
  if (!selecting_) return TRect{};
  return Rect(std::min(selectStart_.x(), selectEnd_.x()),
              std::min(selectStart_.y(), selectEnd_.y()),
              std::max(selectStart_.x(), selectEnd_.x()),
              std::max(selectStart_.y(), selectEnd_.y()));
}

std::optional<QRect> TImageScrollBox::BandOutline() const {
  const TRect band = SelectionRect();
  if (!selecting_ || (band.Width() <= 0 && band.Height() <= 0)) return std::nullopt;
  const QPoint o = PictureOrigin();
  // A cosmetic pen strokes a rectangle one pixel beyond its width and height, so this outline's
  // lines fall on the band's first and last pixels.
  return QRect(band.Left + o.x(), band.Top + o.y(), std::max(0, band.Width() - 1),
               std::max(0, band.Height() - 1));
}

void TImageScrollBox::UpdateBand() {
  const std::optional<QRect> outline = BandOutline();
  if (!outline) return;
  // The pixels its lines cover: its four edges, not what they enclose.
  const int left = outline->left(), top = outline->top();
  const int right = left + outline->width(), bottom = top + outline->height();
  const int w = right - left + 1, h = bottom - top + 1;
  QRegion edges(left, top, w, 1);
  edges += QRect(left, bottom, w, 1);
  edges += QRect(left, top, 1, h);
  edges += QRect(right, top, 1, h);
  viewport()->update(edges);
}

std::unique_ptr<TDibGraphic> TImageScrollBox::DisplayedRegion(const TRect& R) {
  auto region = std::make_unique<TDibGraphic>();
  const TRect r = Rect(std::max(R.Left, 0), std::max(R.Top, 0),
                       std::min(R.Right, layout_.DisplayWidth),
                       std::min(R.Bottom, layout_.DisplayHeight));
  if (graphic_->IsEmptyImage() || r.Width() <= 0 || r.Height() <= 0) return region;
  region->NewImage(r.Width(), r.Height(), ifRgb24, nullptr, 0, 0);
  // The picture draws itself as the view paints it, shifted so that the region's corner lands on
  // the new picture's origin: the cut holds exactly the pixels on the screen.
  graphic_->DrawOnCanvas(*region->Canvas, Rect(-r.Left, -r.Top, layout_.DisplayWidth - r.Left,
                                                layout_.DisplayHeight - r.Top));
  return region;
}

void TImageScrollBox::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton && OverPicture(p)) {
    if (mouseMode_ == 0) {
      dragging_ = true;
      dragStart_ = p;
      dragScroll_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    } else if (mouseMode_ == 1) {
      if (selecting_) UpdateBand();
      selecting_ = true;
      selectStart_ = selectEnd_ = p - PictureOrigin();
    }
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
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    UpdateBand();  // where the band was
    selectEnd_ = ClampedPicturePoint(p);
    UpdateBand();
  }
  SetHandCursor(p);
}

void TImageScrollBox::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    if (selecting_) {
      UpdateBand();
      selectEnd_ = ClampedPicturePoint(p);
      const TRect r = SelectionRect();
      selecting_ = false;
      if (r.Width() > 0 && r.Height() > 0 && !graphic_->IsEmptyImage()) {
        std::unique_ptr<TDibGraphic> region = DisplayedRegion(r);
        emit OnQuickSelect(this, region.get(), r);
      }
    }
  }
  SetHandCursor(p);
}

}  // namespace imageview

