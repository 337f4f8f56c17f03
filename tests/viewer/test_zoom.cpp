// The zoom window: the Zoom button, the form, the percentage and its up-down control, quick
// select and its band, the grab through the clipboard, and keeping the region over TempTga.
#include <QClipboard>
#include <QScreen>
#include <QTimer>

#include "QshFixture.h"
#include "ZoomFixture.h"

using platform::MsgKind;
using platform::MsgResult;
using namespace zoom;

namespace {

// The colour of displayed pixel (dx, dy) of a W x H screenshot shown at DW x DH.
uint32_t Shown(int dx, int dy, int w, int h, int dw, int dh) {
  return Colour(static_cast<int>(int64_t{dx} * w / dw), static_cast<int>(int64_t{dy} * h / dh));
}

// Expects Picture to be exactly Rect of the screenshot displayed at DW x DH.
void ExpectRegion(TDibGraphic* picture, const QRect& rect, int w, int h, int dw, int dh) {
  ASSERT_EQ(picture->Width(), rect.width());
  ASSERT_EQ(picture->Height(), rect.height());
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x)
      ASSERT_EQ(picture->Pixels(x, y), Shown(rect.left() + x, rect.top() + y, w, h, dw, dh))
          << x << "," << y;
}

QImage ClipboardImage() { return QGuiApplication::clipboard()->image(); }

}  // namespace

TEST_F(ZoomTest, TheFormHasItsComponentsNamesTextsAndTabOrder) {
  EXPECT_EQ(ZoomView->objectName(), "ZoomView");
  EXPECT_EQ(ZoomView->windowTitle(), "Zoom View");
  EXPECT_FALSE(ZoomView->minimumSize() == ZoomView->maximumSize());  // sizeable
  EXPECT_EQ(Z().Panel1->height(), 33);
  EXPECT_EQ(Z().Label1->text(), "Zoom Percent:");
  EXPECT_EQ(Z().Label1->pos(), QPoint(8, 8));
  EXPECT_TRUE(Z().Label1->font().bold());
  EXPECT_EQ(Z().Label1->font().pixelSize(), 13);
  EXPECT_EQ(Z().ZoomEdit->geometry(), QRect(112, 4, 41, 25));
  // The label's text ends before the edit: nothing of it is hidden under the edit's frame.
  EXPECT_LE(Z().Label1->geometry().right(), Z().ZoomEdit->x() - 1);
  EXPECT_EQ(Z().ZoomEdit->text(), "100");
  EXPECT_TRUE(Z().ZoomEdit->font().bold());
  EXPECT_EQ(Z().ZoomEdit->font().pixelSize(), 16);
  EXPECT_EQ(Z().ZoomEdit->minimumSize(), Z().ZoomEdit->maximumSize());  // fixed size
  EXPECT_EQ(Z().ZoomUpDown->geometry(), QRect(153, 4, 14, 25));
  EXPECT_EQ(Z().ZoomUpDown->Min(), 1);
  EXPECT_EQ(Z().ZoomUpDown->Max(), 300);
  EXPECT_EQ(Z().ZoomUpDown->Position(), 100);
  EXPECT_FALSE(Z().ZoomUpDown->Wrap());
  EXPECT_EQ(Z().ZoomUpDown->Associate(), Z().ZoomEdit);
  EXPECT_EQ(View()->ZoomMode(), imageview::zmActualSize);
  EXPECT_EQ(View()->ZoomPercent(), 100);
  EXPECT_EQ(View()->parentWidget(), Z().Panel2);
  EXPECT_EQ(ZoomView->font().pixelSize(), 11);
  // Tab order: the edit, the up-down, the view.
  auto next = [](QWidget* w) {
    do w = w->nextInFocusChain(); while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  EXPECT_EQ(next(Z().ZoomEdit), Z().ZoomUpDown);
  EXPECT_EQ(next(Z().ZoomUpDown), View());
}

TEST_F(ZoomTest, ZoomWithoutAPictureSaysSoAndOpensNothing) {
  Ui().Button1->setEnabled(true);  // as after a conversion whose picture was dropped since
  OpenZoom();
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Oops...no Image to Zoom");
  EXPECT_EQ(messages.shown[0].caption, "Information");
  EXPECT_EQ(messages.shown[0].kind, MsgKind::Information);
}

TEST_F(ZoomTest, OpeningShowsTheScreenshotAtActualSizeInQuickSelect) {
  ShowScreenshot();
  RegionGrabbed = true;  // left from an earlier opening
  OpenZoom([&] {
    EXPECT_TRUE(ZoomView->isVisible());
    EXPECT_FALSE(RegionGrabbed);
    EXPECT_EQ(View()->MouseMode(), 1);
    EXPECT_EQ(View()->FileName(), TempTga);
    ASSERT_EQ(View()->Graphic()->Width(), kW);
    EXPECT_EQ(View()->Layout().DisplayWidth, kW);
    EXPECT_EQ(View()->PictureOrigin(), QPoint(0, 0));
    EXPECT_EQ(Port()->grab().toImage().pixel(5, 7) & 0xFFFFFFu, Colour(5, 7));
  });
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(ZoomView->isVisible());
  EXPECT_TRUE(messages.shown.empty());  // closing without a grab asks nothing
}

TEST_F(ZoomTest, PercentagesOutsideOneToThreeHundredAreReportedOnceAndBecomeOneHundred) {
  ShowScreenshot();
  OpenZoom([&] {
    for (const char* text : {"0", "-5", "301", "abc", "", " 5", "5 ", "1.5", "0x10",
                             "99999999999999999999"}) {
      SetPercentText("250");
      ASSERT_EQ(View()->Layout().Percent, 250);
      messages.shown.clear();
      SetPercentText(text);
      ASSERT_EQ(messages.shown.size(), 1u) << '"' << text << '"';
      EXPECT_EQ(messages.shown[0].text, kPercentMessage);
      EXPECT_EQ(messages.shown[0].caption, kTitle);
      EXPECT_EQ(messages.shown[0].kind, MsgKind::Plain);
      EXPECT_EQ(Z().ZoomEdit->text(), "100") << text;
      EXPECT_EQ(View()->ZoomPercent(), 100) << text;
      EXPECT_EQ(View()->Layout().DisplayWidth, kW) << text;
    }
    const struct {
      const char* text;
      int percent;
    } good[] = {{"1", 1}, {"300", 300}, {"007", 7}, {"+50", 50}, {"150", 150}};
    for (const auto& g : good) {
      messages.shown.clear();
      SetPercentText(g.text);
      EXPECT_TRUE(messages.shown.empty()) << g.text;
      EXPECT_EQ(View()->Layout().Percent, g.percent) << g.text;
      EXPECT_EQ(View()->Layout().DisplayWidth, imageview::ZoomedSide(kW, g.percent)) << g.text;
      EXPECT_EQ(Z().ZoomEdit->text(), g.text);
    }
  });
}

TEST_F(ZoomTest, TheUpDownStepsFromTheTypedNumberAndStopsAtItsEnds) {
  ShowScreenshot();
  OpenZoom([&] {
    platform::TUpDown* arrows = Z().ZoomUpDown;
    Z().ZoomEdit->setText("250");
    QTest::mouseClick(arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Z().ZoomEdit->text(), "251");
    EXPECT_EQ(View()->Layout().Percent, 251);
    QTest::mouseClick(arrows->DownButton(), Qt::LeftButton);
    QTest::mouseClick(arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Z().ZoomEdit->text(), "249");
    EXPECT_EQ(View()->Layout().Percent, 249);
    // The arrow keys step in the edit as in the control.
    Z().ZoomEdit->setFocus();
    QTest::keyClick(Z().ZoomEdit, Qt::Key_Up);
    EXPECT_EQ(Z().ZoomEdit->text(), "250");
    QTest::keyClick(arrows, Qt::Key_Down);
    EXPECT_EQ(Z().ZoomEdit->text(), "249");
    // No wrapping at either end.
    Z().ZoomEdit->setText("300");
    QTest::mouseClick(arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Z().ZoomEdit->text(), "300");
    Z().ZoomEdit->setText("1");
    QTest::mouseClick(arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Z().ZoomEdit->text(), "1");
    EXPECT_EQ(View()->Layout().Percent, 1);
    // A text that is no number in range steps from the last value applied.
    Z().ZoomEdit->blockSignals(true);
    Z().ZoomEdit->setText("x");
    Z().ZoomEdit->blockSignals(false);
    QTest::mouseClick(arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Z().ZoomEdit->text(), "2");
    EXPECT_TRUE(messages.shown.empty());
  });
}

TEST_F(ZoomTest, TypingIntoTheEditRunsTheCheckOnEveryChange) {
  ShowScreenshot();
  OpenZoom([&] {
    Z().ZoomEdit->setFocus();
    Z().ZoomEdit->selectAll();
    QTest::keyClicks(Z().ZoomEdit, "250");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(View()->Layout().Percent, 250);
    QTest::keyClick(Z().ZoomEdit, Qt::Key_1);  // "2501"
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(Z().ZoomEdit->text(), "100");
    EXPECT_EQ(View()->Layout().Percent, 100);
  });
}

TEST_F(ZoomTest, TheBandIsDrawnOverThePictureAndAClickWithoutDraggingAsksNothing) {
  ShowScreenshot();
  OpenZoom([&] {
    const QImage before = PictureImage(*View()->Graphic()).copy();
    QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(20, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), Port()->mapToGlobal(QPointF(80, 70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Port(), &move);
    EXPECT_TRUE(View()->Selecting());
    EXPECT_EQ(View()->SelectionRect(), platform::Rect(20, 30, 80, 70));
    const QImage shown = Port()->grab().toImage();
    // The band's edge differs from the picture beneath it; inside, the picture shows unchanged.
    int onBand = 0;
    for (int x = 20; x < 80; ++x)
      if ((shown.pixel(x, 30) & 0xFFFFFFu) != Colour(x, 30)) ++onBand;
    EXPECT_GE(onBand, 50);
    for (int x = 21; x < 79; ++x) ASSERT_EQ(shown.pixel(x, 50) & 0xFFFFFFu, Colour(x, 50));
    const uint32_t edge = shown.pixel(20, 50) & 0xFFFFFFu;
    EXPECT_TRUE(edge == 0 || edge == 0xFFFFFFu) << std::hex << edge;
    EXPECT_EQ(PictureImage(*View()->Graphic()), before);  // the picture's pixels are untouched
    // Released where it was pressed: no rectangle, no question; the band is gone.
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(View()->Selecting());
    EXPECT_EQ(Port()->grab().toImage().pixel(20, 50) & 0xFFFFFFu, Colour(20, 50));
    // A rectangle of no height, a right-button drag, and a press beside the picture ask nothing.
    Drag(Port(), QPoint(10, 10), {QPoint(60, 10)});
    QTest::mousePress(Port(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(Port(), Qt::RightButton, {}, QPoint(60, 60));
    Drag(Port(), QPoint(kW + 10, 10), {QPoint(20, 20)});
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(RegionGrabbed);
  });
}

// What the screen shows while the band moves: the view repaints only the band's edges, so each
// of its four edges must lie inside what is repainted, and an edge left behind must go.
TEST_F(ZoomTest, TheScreenShowsAllFourEdgesOfTheMovingBandAndNothingOfItsOldPlace) {
  ShowScreenshot();
  OpenZoom([&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ZoomView));
    QCoreApplication::sendPostedEvents();
    const QPoint at = Port()->mapTo(ZoomView, QPoint(0, 0));
    auto moveTo = [&](QPoint p) {
      QMouseEvent move(QEvent::MouseMove, QPointF(p), Port()->mapToGlobal(QPointF(p)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(Port(), &move);
      QCoreApplication::sendPostedEvents();
    };
    // Counts the pixels of a line (x0, y0) to (x1, y1) that differ from the picture.
    auto changed = [&](int x0, int y0, int x1, int y1) {
      const QImage screen = ZoomView->screen()->grabWindow(ZoomView->winId()).toImage();
      int n = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if ((screen.pixel(at.x() + x, at.y() + y) & 0xFFFFFFu) != Colour(x, y)) ++n;
      return n;
    };
    QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(20, 30));
    moveTo(QPoint(50, 50));
    moveTo(QPoint(80, 70));
    // The band covers 20..79 by 30..69: its edges are those rows and columns.
    EXPECT_GE(changed(20, 30, 79, 30), 50) << "top";
    EXPECT_GE(changed(20, 69, 79, 69), 50) << "bottom";
    EXPECT_GE(changed(20, 30, 20, 69), 35) << "left";
    EXPECT_GE(changed(79, 30, 79, 69), 35) << "right";
    EXPECT_EQ(changed(21, 31, 78, 68), 0) << "inside";
    // Shrunk: the old right and bottom edges are gone from the screen.
    moveTo(QPoint(60, 50));
    EXPECT_EQ(changed(60, 30, 79, 69), 0);
    EXPECT_EQ(changed(20, 50, 79, 69), 0);
    EXPECT_GE(changed(59, 30, 59, 49), 15);
    EXPECT_GE(changed(20, 49, 59, 49), 30);
    // Released: no trace of it.
    messages.answers = {MsgResult::No};
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(60, 50));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed(0, 0, 99, 99), 0);
  });
}

TEST_F(ZoomTest, NoToTheGrabChangesNothing) {
  ShowScreenshot();
  QImage marker(3, 2, QImage::Format_RGB32);
  marker.fill(qRgb(1, 2, 3));
  QGuiApplication::clipboard()->setImage(marker);
  messages.answers = {MsgResult::No};
  OpenZoom([&] {
    DragRect(QRect(10, 10, 40, 30));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Grab Selected Region?");
    EXPECT_EQ(messages.shown[0].caption, "Confirm");
    EXPECT_EQ(messages.shown[0].kind, MsgKind::Confirm);
    EXPECT_EQ(messages.shown[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_FALSE(RegionGrabbed);
    EXPECT_EQ(View()->Graphic()->Width(), kW);
    EXPECT_EQ(View()->FileName(), TempTga);
    EXPECT_EQ(ClipboardImage().convertToFormat(QImage::Format_RGB32), marker);
  });
  EXPECT_EQ(messages.shown.size(), 1u);  // and the close asks nothing
}

TEST_F(ZoomTest, TheGrabbedRegionIsThePixelsOnTheScreenAtEachZoom) {
  ShowScreenshot();
  const struct {
    int percent;
    QPoint scroll;
    QRect drag;  // viewport pixels
  } cases[] = {{100, {0, 0}, QRect(13, 9, 61, 47)},
               {200, {0, 0}, QRect(40, 20, 100, 80)},  // 50 x 40 screenshot pixels
               {300, {37, 23}, QRect(10, 10, 91, 53)},
               {33, {0, 0}, QRect(2, 3, 60, 40)}};
  OpenZoom([&] {
    for (const auto& c : cases) {
      SetPercentText("100");  // the screenshot again, as a new opening shows it
      ASSERT_TRUE(platform::RunHandler([] { ZoomView->FormActivate(); }));
      SetPercentText(QString::number(c.percent));
      View()->horizontalScrollBar()->setValue(c.scroll.x());
      View()->verticalScrollBar()->setValue(c.scroll.y());
      ASSERT_EQ(View()->PictureOrigin(), -c.scroll) << c.percent;
      const int dw = imageview::ZoomedSide(kW, c.percent);
      const int dh = imageview::ZoomedSide(kH, c.percent);
      messages.shown.clear();
      DragRect(c.drag);
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_TRUE(RegionGrabbed);
      const QRect region = c.drag.translated(c.scroll);  // displayed-picture pixels
      SCOPED_TRACE(c.percent);
      ExpectRegion(View()->Graphic(), region, kW, kH, dw, dh);
      // The clipboard holds the same pixels after the grab.
      const QImage clip = ClipboardImage();
      ASSERT_EQ(clip.size(), region.size());
      for (int y = 0; y < region.height(); y += 7)
        for (int x = 0; x < region.width(); x += 5)
          ASSERT_EQ(clip.pixel(x, y) & 0xFFFFFFu,
                    Shown(region.left() + x, region.top() + y, kW, kH, dw, dh));
      // The region is shown at the current zoom.
      EXPECT_EQ(View()->Layout().DisplayWidth, imageview::ZoomedSide(region.width(), c.percent));
    }
    // At 200 % a region over 50 x 40 screenshot pixels is a picture of 100 x 80.
    EXPECT_EQ(cases[1].drag.size(), QSize(100, 80));
  });
}

TEST_F(ZoomTest, ARectangleDraggedPastThePictureIsClampedToIt) {
  ShowScreenshot(60, 40);
  OpenZoom([&] {
    platform::TRect got{};
    QObject::connect(View(), &imageview::TImageScrollBox::OnQuickSelect,
                     [&](imageview::TImageScrollBox*, TDibGraphic*, const platform::TRect& r) {
                       got = r;
                     });
    Drag(Port(), QPoint(50, 30), {QPoint(200, 150), QPoint(-30, -20)});  // up and left past 0
    EXPECT_EQ(got, platform::Rect(0, 0, 50, 30));
    ExpectRegion(View()->Graphic(), QRect(0, 0, 50, 30), 60, 40, 60, 40);
    Drag(Port(), QPoint(10, 5), {QPoint(300, 300)});
    EXPECT_EQ(got, platform::Rect(10, 5, 50, 30));  // the grabbed region is 50 x 30 now
  });
}

TEST_F(ZoomTest, APercentageMessageAfterAGrabKeepsTheRegion) {
  ShowScreenshot();
  OpenZoom([&] {
    DragRect(QRect(10, 10, 40, 30));
    ASSERT_TRUE(RegionGrabbed);
    messages.shown.clear();
    SetPercentText("abc");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(RegionGrabbed);
    EXPECT_EQ(View()->Graphic()->Width(), 40);
    EXPECT_EQ(View()->Graphic()->Height(), 30);
    messages.answers = {MsgResult::No};
  });
}

TEST_F(ZoomTest, KeepingTheRegionMakesItTheMainPictureAndTempTga) {
  ShowScreenshot();
  const QRect region(20, 10, 50, 40);
  OpenZoom([&] {
    SetPercentText("200");
    DragRect(region);
    messages.shown.clear();
    messages.answers = {MsgResult::Yes};
  });
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Keep this Selected Region?");
  EXPECT_EQ(messages.shown[0].caption, "Confirm");
  EXPECT_EQ(messages.shown[0].buttons, platform::MsgButtons::YesNo);
  EXPECT_FALSE(ZoomView->isVisible());
  // The main picture reloaded TempTga, which holds the region's pixels.
  EXPECT_EQ(Ui().ImageScrollBox1->FileName(), TempTga);
  ExpectRegion(Ui().ImageScrollBox1->Graphic(), region, kW, kH, 2 * kW, 2 * kH);
  TTgaGraphic saved;
  saved.LoadFromFile(TempTga);
  ExpectRegion(&saved, region, kW, kH, 2 * kW, 2 * kH);
  EXPECT_EQ(Ui().ImageScrollBox1->ZoomMode(), imageview::zmFitWidth);
  // The next opening shows the region, at the percentage chosen before.
  messages.shown.clear();
  OpenZoom([&] {
    EXPECT_EQ(Z().ZoomEdit->text(), "200");
    EXPECT_EQ(View()->Layout().Percent, 200);
    ExpectRegion(View()->Graphic(), region, kW, kH, 2 * kW, 2 * kH);
    EXPECT_FALSE(RegionGrabbed);
  });
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ZoomTest, AFailedKeepLeavesTheWindowOpenWithTheRegionAndAsksAgain) {
  ShowScreenshot();
  OpenZoom([&] {
    DragRect(QRect(1, 1, 30, 20));
    // TempTga cannot be replaced while a folder stands in its place.
    ASSERT_EQ(::unlink(TempTga.c_str()), 0);
    ASSERT_EQ(::mkdir(TempTga.c_str(), 0755), 0);
    messages.shown.clear();
    messages.answers = {MsgResult::Yes};
    ZoomView->close();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Keep this Selected Region?");
    EXPECT_EQ(messages.shown[1].caption, kTitle);  // the save's error, reported
    EXPECT_TRUE(ZoomView->isVisible());
    EXPECT_TRUE(RegionGrabbed);
    EXPECT_EQ(View()->Graphic()->Width(), 30);
    EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Width(), kW);  // the main picture as it was
    // Asked again at the next close; now the keep succeeds.
    ASSERT_EQ(::rmdir(TempTga.c_str()), 0);
    messages.shown.clear();
    messages.answers = {MsgResult::Yes};
    ZoomView->close();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Keep this Selected Region?"});
    EXPECT_FALSE(ZoomView->isVisible());
  });
  EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Width(), 30);
}

TEST_F(ZoomTest, EscapeAndTheWindowManagerCloseThroughTheKeepQuestion) {
  ShowScreenshot();
  // The real modal run, with no handler: Escape must end it through the close path.
  platform::ModalHandler ours = platform::SetModalHandler(nullptr);
  bool escaped = false;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(ZoomView->isModal());
    DragRect(QRect(5, 5, 20, 20));
    EXPECT_TRUE(RegionGrabbed);
    messages.shown.clear();
    messages.answers = {MsgResult::No};
    QTest::keyClick(ZoomView, Qt::Key_Escape);
    escaped = true;
  });
  // Should Escape leave the window open, the run still ends (and the test fails below).
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { ZoomView->done(QDialog::Rejected); });
  guard.start(20000);
  QTest::mouseClick(Ui().Button1, Qt::LeftButton);
  guard.stop();
  platform::SetModalHandler(ours);
  EXPECT_TRUE(escaped);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Keep this Selected Region?"});
  EXPECT_FALSE(ZoomView->isVisible());
  EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Width(), kW);  // No: nothing kept

  // The window manager's close request, and any reject, ask too.
  messages.shown.clear();
  OpenZoom([&] {
    DragRect(QRect(5, 5, 20, 20));
    messages.answers = {MsgResult::No};
    QCloseEvent request;
    QApplication::sendEvent(ZoomView, &request);
    EXPECT_TRUE(request.isAccepted());
    EXPECT_FALSE(ZoomView->isVisible());
  });
  OpenZoom([&] {
    DragRect(QRect(5, 5, 20, 20));
    messages.answers = {MsgResult::No};
    ZoomView->reject();
    EXPECT_FALSE(ZoomView->isVisible());
  });
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Grab Selected Region?", "Keep this Selected Region?",
                                               "Grab Selected Region?",
                                               "Keep this Selected Region?"}));
}

TEST_F(ZoomTest, AMissingTempTgaIsReportedAndTheWindowOpensEmpty) {
  ShowScreenshot();
  OpenZoom([&] { DragRect(QRect(1, 1, 10, 10)); messages.answers = {MsgResult::No}; });
  ASSERT_EQ(::unlink(TempTga.c_str()), 0);  // as another viewer in the same folder may do
  messages.shown.clear();
  OpenZoom([&] {
    ASSERT_EQ(messages.shown.size(), 1u);  // the load's error
    EXPECT_EQ(messages.shown[0].caption, kTitle);
    EXPECT_TRUE(View()->Graphic()->Empty());  // never the earlier picture
    EXPECT_FALSE(RegionGrabbed);
    EXPECT_EQ(View()->MouseMode(), 1);
    SetPercentText("200");
    EXPECT_EQ(View()->ZoomPercent(), 100);  // no effect without a picture
    Drag(Port(), QPoint(1, 1), {QPoint(50, 50)});
    EXPECT_EQ(messages.shown.size(), 1u);  // nothing to select
  });
  EXPECT_EQ(messages.shown.size(), 1u);  // and nothing to keep
  EXPECT_FALSE(Exists(TempTga));
}

// With the real converter: the freshly converted screenshot, a grab that is not kept.
TEST_F(ZoomTest, AGrabNotKeptLeavesTheConvertedScreenshot) {
  if (std::string(ZQ_CONVERTER_EXE).empty()) GTEST_SKIP() << "no converter in this build";
  auto value = [](int x, int y) { return static_cast<uint16_t>(x * 2113 + y * 977); };
  qsh::Write565(shots / "shot.qsh", 64, 48, value);
  Open(shots.Path(), "shot.qsh");
  ASSERT_EQ(Ui().ImageScrollBox1->Graphic()->Width(), 64);
  const std::string converted = ReadFile(TempTga);
  messages.shown.clear();
  OpenZoom([&] {
    DragRect(QRect(4, 4, 20, 10));
    ASSERT_TRUE(RegionGrabbed);
    messages.answers = {MsgResult::No};
  });
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Grab Selected Region?",
                                               "Keep this Selected Region?"}));
  EXPECT_EQ(ReadFile(TempTga), converted);
  EXPECT_EQ(Ui().ImageScrollBox1->Graphic()->Width(), 64);
  OpenZoom([&] {
    ASSERT_EQ(View()->Graphic()->Width(), 64);
    EXPECT_EQ(View()->Graphic()->Pixels(63, 47), qsh::ColourOf565(value(63, 47)));
  });
}

// What the window shows after scrolling: the pixels kept from before and the strips painted anew
// together make the zoomed picture at its new position.
TEST_F(ZoomTest, ScrollingTheZoomedViewShowsThePictureAtItsNewPlace) {
  ShowScreenshot();
  OpenZoom([&] {
    SetPercentText("300");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ZoomView));
    QScrollBar* h = View()->horizontalScrollBar();
    QScrollBar* v = View()->verticalScrollBar();
    for (const QPoint step : {QPoint(1, 0), QPoint(1, 1), QPoint(0, 17), QPoint(-5, -3)}) {
      h->setValue(h->value() + step.x());
      v->setValue(v->value() + step.y());
      QCoreApplication::sendPostedEvents();
      // What the screen shows of the window (its backing store), not a fresh rendering.
      const QPoint at = Port()->mapTo(ZoomView, QPoint(0, 0));
      const QImage screen = ZoomView->screen()->grabWindow(ZoomView->winId()).toImage();
      ASSERT_FALSE(screen.isNull());
      const QPoint o = View()->PictureOrigin();
      for (int y = 0; y < Port()->height(); y += 3)
        for (int x = 0; x < Port()->width(); x += 3)
          ASSERT_EQ(screen.pixel(at.x() + x, at.y() + y) & 0xFFFFFFu,
                    Shown(x - o.x(), y - o.y(), kW, kH, 3 * kW, 3 * kH))
              << x << "," << y << " after " << step.x() << "," << step.y();
    }
  });
}

// Another program takes the clipboard over between putting the region there and reading it
// back: the error is reported and the window keeps what it showed.
TEST_F(ZoomTest, AClipboardTakenOverDuringTheGrabIsReportedAndChangesNothing) {
  ShowScreenshot();
  QClipboard* clipboard = QGuiApplication::clipboard();
  QMetaObject::Connection takeOver = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
    if (clipboard->image().isNull()) return;
    QObject::disconnect(takeOver);
    clipboard->setText("someone else's");
  });
  OpenZoom([&] {
    DragRect(QRect(10, 10, 40, 30));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Grab Selected Region?",
                                                 "Unknown clipboard format, 2"}));
    EXPECT_FALSE(RegionGrabbed);
    EXPECT_EQ(View()->Graphic()->Width(), kW);
    EXPECT_EQ(View()->FileName(), TempTga);
  });
  QObject::disconnect(takeOver);
  EXPECT_EQ(messages.shown.size(), 2u);  // nothing to keep at the close
}
