// ImageScrollBox.h: the image view TImageScrollBox: one TDibGraphic, loaded and saved by file
// name through the image-class registry, shown at actual size, fitted to the width or at a
// percentage, with scroll bars, drag scrolling and quick select; and its pure view geometry.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "GdiTypes.h"

class TDibGraphic;

namespace imageview {

enum TZoomMode { zmActualSize = 0, zmFitWidth = 1, zmPercent = 2 };

// The displayed length of a side of Side pixels at Percent: rounded to the nearest whole pixel
// (halves to even), at least 1.
int32_t ZoomedSide(int32_t Side, double Percent);

// Where the view puts a picture: the percentage in force, the displayed size and which scroll
// bars show. ViewWidth and ViewHeight are the room inside the frame with no scroll bar shown;
// a bar takes ScrollBarExtent pixels from the other direction.
struct TViewLayout {
  double Percent = 100;
  int32_t DisplayWidth = 0;
  int32_t DisplayHeight = 0;
  bool HorzBar = false;
  bool VertBar = false;
  friend bool operator==(const TViewLayout&, const TViewLayout&) = default;
};
// Fitting to the width fits the width that remains once the vertical bar shows, when the fitted
// picture is taller than the view; it never shows a horizontal bar.
TViewLayout LayoutView(int32_t PictureWidth, int32_t PictureHeight, TZoomMode Mode,
                       double ZoomPercent, int32_t ViewWidth, int32_t ViewHeight,
                       int32_t ScrollBarExtent);

class TImageScrollBox : public QAbstractScrollArea {
  Q_OBJECT
  // Set by form definitions (uic calls setZoomMode and setZoomPercent): the design values, taken
  // as they are.
  Q_PROPERTY(int ZoomMode READ ZoomModeValue WRITE setZoomMode)
  Q_PROPERTY(double ZoomPercent READ ZoomPercent WRITE setZoomPercent)

 public:
  explicit TImageScrollBox(QWidget* parent = nullptr);
  ~TImageScrollBox() override;

  // The name of the file the view shows; empty when it shows no picture. Setting it loads the
  // file (LoadFromFile).
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& Name) { LoadFromFile(Name); }
  // Loads image 1 of the file through the class registered for its extension and shows it. The
  // name is taken only when the load succeeded; a failed load leaves the view empty, with an
  // empty FileName, and raises the class's error (or the registry's for an unknown extension).
  void LoadFromFile(const std::string& Name);
  // Saves the picture at its own size in the format of Name's extension. The class is looked up
  // before anything is created; the picture is written to a temporary file in the target's folder
  // and renamed over the target only when the writer succeeded (an existing target keeps its
  // permission bits; a symbolic link keeps pointing at the replaced file). Then FileName becomes
  // Name; the picture in memory stays as it is.
  void SaveToFile(const std::string& Name);
  // Drops the picture, empties FileName, redraws.
  void Clear();
  // The view's picture (never null; empty after Clear). After changing it, call UpdateView.
  TDibGraphic* Graphic() const { return graphic_.get(); }
  // Recomputes the zoom, the scroll bars and the displayed picture (after the pixels were changed
  // in place, too).
  void UpdateView();

  TZoomMode ZoomMode() const { return zoomMode_; }
  void SetZoomMode(TZoomMode Mode);
  double ZoomPercent() const { return zoomPercent_; }
  // Percentage zoom (zmPercent); ignored while there is no picture or for 0.1 or less.
  void SetZoomPercent(double Value);
  // 0: dragging with the left button scrolls (the default); 1: quick select: a rectangle dragged
  // out with the left button over the picture is shown as a dotted band and, on release, raises
  // OnQuickSelect when it has a width and a height.
  int MouseMode() const { return mouseMode_; }
  void SetMouseMode(int Mode);

  // The pixels of Rect (displayed-picture pixels, right and bottom exclusive, inside the
  // displayed picture) exactly as the view shows them at its zoom, as a new true-colour picture.
  std::unique_ptr<TDibGraphic> DisplayedRegion(const platform::TRect& Rect);
  // The band of the selection being dragged out, in displayed-picture pixels (from the press
  // point to the pointer, corners in order, clamped to the displayed picture); empty when no
  // selection is under way.
  platform::TRect SelectionRect() const;
  bool Selecting() const { return selecting_; }

  const TViewLayout& Layout() const { return layout_; }
  // The displayed picture's top-left corner in viewport pixels (negative when scrolled).
  QPoint PictureOrigin() const;

 signals:
  // Quick select: Rect (displayed-picture pixels, scroll offsets included) was dragged out and
  // Graphic holds its displayed pixels. The view owns Graphic and frees it after the signal, so a
  // receiver copies what it keeps; receivers must be connected directly.
  void OnQuickSelect(imageview::TImageScrollBox* Sender, TDibGraphic* Graphic,
                     const platform::TRect& Rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 public:
  // The form definition's setters.
  int ZoomModeValue() const { return zoomMode_; }
  void setZoomMode(int Mode) { SetZoomMode(static_cast<TZoomMode>(Mode)); }
  void setZoomPercent(double Value) { zoomPercent_ = Value; }

 private:
  void Relayout();  // the zoom and the scroll bars for the current size, same picture
  bool OverPicture(const QPoint& ViewportPos) const;
  void SetHandCursor(const QPoint& ViewportPos);
  // A viewport point in displayed-picture pixels, clamped to the displayed picture (its right
  // and bottom edges included, as the end of a rectangle).
  QPoint ClampedPicturePoint(const QPoint& ViewportPos) const;
  // The band's outline in viewport pixels: the rectangle whose stroked edges are the first and
  // last rows and columns of the selection (a width or height of 0 strokes a single line);
  // none when no band is shown.
  std::optional<QRect> BandOutline() const;
  // Asks for a repaint of the band's edges where they are now, in viewport pixels.
  void UpdateBand();

  std::unique_ptr<TDibGraphic> graphic_;
  std::string fileName_;
  TZoomMode zoomMode_ = zmActualSize;
  double zoomPercent_ = 100;
  int mouseMode_ = 0;
  TViewLayout layout_;
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragScroll_;
  bool selecting_ = false;
  QPoint selectStart_;  // displayed-picture pixels
  QPoint selectEnd_;
};

}  // namespace imageview
