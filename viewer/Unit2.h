// Unit2.h: the zoom window TZoomView: the current screenshot again at a percentage of its own,
// and a region grabbed from it through the clipboard and kept as the main picture.
#pragma once

#include <QDialog>
#include <memory>

#include "GdiTypes.h"

namespace Ui {
class TZoomView;
}
namespace imageview {
class TImageScrollBox;
}
class TDibGraphic;
class QCloseEvent;

// True once a region has been grabbed since the zoom window was last opened.
extern bool RegionGrabbed;

// Shown with the application's title when the zoom percentage is no whole number from 1 to 300.
extern const char* const kPercentMessage;

class TZoomView : public QDialog {
  Q_OBJECT

 public:
  explicit TZoomView(QWidget* parent = nullptr);
  ~TZoomView() override;

  std::unique_ptr<Ui::TZoomView> ui;

 public slots:
  // The opening steps, run by the Zoom button each time it shows the window, before the window
  // takes input: the screenshot in TempTga is loaded (a failed load leaves the view empty and
  // raises its error), quick select is on and nothing is grabbed. The zoom setting is kept.
  void FormActivate();
  // Each change of ZoomEdit's text: a whole number from 1 to 300 becomes the zoom percentage;
  // anything else is reported and replaced by "100".
  void ZoomEditChange();
  // A rectangle dragged out in the view: asks, then grabs it through the clipboard and shows it.
  void ImageScrollBox1QuickSelect(imageview::TImageScrollBox* Sender, TDibGraphic* Graphic,
                                  const platform::TRect& Rect);
  // Every way of closing the window runs this. After a grab it asks whether to keep the region:
  // Yes saves it over TempTga and reloads the main picture from there. Answers false when that
  // failed (the failure is reported): the window then stays open with the region.
  bool FormClose();

  // Escape, and anything else that rejects the dialog, closes it through FormClose.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TZoomView* ZoomView;
