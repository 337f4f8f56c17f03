// ZoomFixture.h: the real forms with a screenshot in TempTga shown as the main picture, the zoom
// window opened through the Zoom button and driven from inside its modal run, and mouse drags
// over its view.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <functional>

#include "Clipboard.h"
#include "DeRaVoriDraw.h"
#include "UpDown.h"
#include "VeZizOd.h"
#include "ViewerFixture.h"
#include "ui_Unit2.h"

namespace zoom {

// A true-colour screenshot whose pixel (x, y) has a colour of its own.
inline uint32_t Colour(int x, int y) {
  return MakeRgb(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 13 + (x >> 5)),
                 static_cast<uint8_t>(x ^ (y * 3)));
}

inline void WriteScreenshot(const std::string& path, int w, int h) {
  TTgaGraphic tga;
  tga.NewImage(w, h, ifRgb24, nullptr, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tga.SetPixels(x, y, Colour(x, y));
  tga.SaveToFile(path);
}

// Presses the left button at From, moves with it held to each point of Path (viewport pixels)
// and releases at the last one. (QTest takes a press or release at 0, 0 for the widget's centre.)
inline void Drag(QWidget* port, QPoint from, const std::vector<QPoint>& path) {
  QTest::mousePress(port, Qt::LeftButton, {}, from);
  for (const QPoint& p : path) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), port->mapToGlobal(QPointF(p)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
  }
  QTest::mouseRelease(port, Qt::LeftButton, {}, path.empty() ? from : path.back());
}

class ZoomTest : public ViewerTest {
 protected:
  static constexpr int kW = 300;
  static constexpr int kH = 200;

  void SetUp() override {
    ViewerTest::SetUp();
    Start();
    messages.shown.clear();
    previousModal_ = platform::SetModalHandler([this](QDialog& form) {
      ++opened;
      form.show();
      if (inside) inside();
      if (form.isVisible()) form.close();  // as the window manager's close request
      return form.result();
    });
  }
  void TearDown() override {
    platform::SetModalHandler(previousModal_);
    ViewerTest::TearDown();
  }

  // Writes the screenshot into TempTga and shows it as the main picture, as a conversion does.
  void ShowScreenshot(int w = kW, int h = kH) {
    WriteScreenshot(TempTga, w, h);
    Ui().ImageScrollBox1->SetFileName(TempTga);
    Ui().Button1->setEnabled(true);
  }

  // Clicks the Zoom button; Steps runs inside the window's modal run, which ends with a close
  // request when the steps leave the window open.
  void OpenZoom(std::function<void()> steps = {}) {
    inside = std::move(steps);
    QTest::mouseClick(Ui().Button1, Qt::LeftButton);
    inside = nullptr;
  }

  Ui::TZoomView& Z() { return *ZoomView->ui; }
  imageview::TImageScrollBox* View() { return ZoomView->ui->ImageScrollBox1; }
  QWidget* Port() { return View()->viewport(); }
  void SetPercentText(const QString& text) { Z().ZoomEdit->setText(text); }

  // Drags out Rect of the view's viewport (right and bottom exclusive).
  void DragRect(const QRect& r) {
    Drag(Port(), r.topLeft(), {r.center(), QPoint(r.left() + r.width(), r.top() + r.height())});
  }

  int opened = 0;
  std::function<void()> inside;

 private:
  platform::ModalHandler previousModal_;
};

}  // namespace zoom
