// The grab as the desktop sees it: while the viewer holds a grabbed region, another program
// (xclip) reads the system clipboard and gets that region's pixels, and after the zoom window
// closed it is still there.
#include <QProcess>

#include "ZoomFixture.h"

using namespace zoom;

namespace {

// What another program pastes from the clipboard as PNG; a null image when it got nothing.
QImage PastedByAnotherProgram() {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
  if (!xclip.waitForStarted(10000)) {
    ADD_FAILURE() << "xclip cannot be started (is it installed? scripts/install-deps.sh)";
    return QImage();
  }
  // The clipboard is served by this process's event loop, so it keeps running while xclip reads.
  const bool ended = QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
  if (!ended) {
    xclip.kill();
    xclip.waitForFinished(5000);
    ADD_FAILURE() << "xclip did not finish";
    return QImage();
  }
  EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
  return QImage::fromData(xclip.readAllStandardOutput(), "PNG");
}

void ExpectRegionPixels(const QImage& pasted, const QRect& region, int zoom) {
  ASSERT_FALSE(pasted.isNull());
  ASSERT_EQ(pasted.size(), region.size());
  for (int y = 0; y < region.height(); ++y)
    for (int x = 0; x < region.width(); ++x)
      ASSERT_EQ(pasted.pixel(x, y) & 0xFFFFFFu,
                Colour((region.left() + x) / zoom, (region.top() + y) / zoom))
          << x << "," << y;
}

}  // namespace

TEST_F(ZoomTest, AnotherProgramPastesTheGrabbedRegion) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ShowScreenshot();
  const QRect region(30, 20, 64, 48);  // at 200 %: 32 x 24 screenshot pixels
  OpenZoom([&] {
    SetPercentText("200");
    DragRect(region);
    ASSERT_TRUE(RegionGrabbed);
    ExpectRegionPixels(PastedByAnotherProgram(), region, 2);
    messages.answers = {platform::MsgResult::No};
  });
  EXPECT_FALSE(ZoomView->isVisible());
  ExpectRegionPixels(PastedByAnotherProgram(), region, 2);
}
