// The image view: its geometry, loading and saving through the registry, the conversion for
// painting, and what a failed load leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>

#include "DeRaVori.h"
#include "ImageScrollBox.h"
#include "TempFolder.h"
#include "VeZizOd.h"

using namespace platform;
using namespace imageview;

namespace {

// A true-colour picture whose pixel (x, y) is a colour made from x and y.
uint32_t Colour(int x, int y) { return MakeRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256); }

void SaveTestTga(const std::string& path, int w, int h) {
  TTgaGraphic tga;
  tga.NewImage(w, h, ifRgb24, nullptr, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tga.SetPixels(x, y, Colour(x, y));
  tga.SaveToFile(path);
}

}  // namespace

TEST(ImageViewGeometry, ZoomedSideRoundsHalvesToEvenAndKeepsOnePixel) {
  const struct {
    int side;
    double percent;
    int shown;
  } cases[] = {{100, 100, 100}, {5, 50, 2}, {7, 50, 4}, {3, 50, 2}, {1, 1, 1}, {10, 1, 1},
               {1920, 300, 5760}, {333, 33.3, 111}};
  for (const auto& c : cases)
    EXPECT_EQ(ZoomedSide(c.side, c.percent), c.shown) << c.side << " at " << c.percent;
}

TEST(ImageViewGeometry, Layouts) {
  const int sb = 16;
  // Fit width, short picture: the whole width, no bars.
  TViewLayout l = LayoutView(1920, 200, zmFitWidth, 100, 373, 294, sb);
  EXPECT_EQ(l.DisplayWidth, 373);
  EXPECT_FALSE(l.HorzBar);
  EXPECT_FALSE(l.VertBar);
  // Fit width, tall picture: the width left beside the vertical bar, never a horizontal bar.
  l = LayoutView(1920, 1080 * 4, zmFitWidth, 100, 373, 294, sb);
  EXPECT_EQ(l.DisplayWidth, 373 - sb);
  EXPECT_TRUE(l.VertBar);
  EXPECT_FALSE(l.HorzBar);
  // A 1920 x 1080 screenshot fitted into the main picture needs no bar.
  l = LayoutView(1920, 1080, zmFitWidth, 100, 373, 294, sb);
  EXPECT_EQ(l.DisplayWidth, 373);
  EXPECT_EQ(l.DisplayHeight, 210);
  EXPECT_FALSE(l.VertBar);
  // Actual size and percentages.
  l = LayoutView(300, 200, zmActualSize, 250, 300, 200, sb);
  EXPECT_EQ(l, (TViewLayout{100, 300, 200, false, false}));
  l = LayoutView(300, 200, zmPercent, 200, 400, 300, sb);
  EXPECT_EQ(l, (TViewLayout{200, 600, 400, true, true}));
  // One bar takes room from the other direction and brings the second.
  l = LayoutView(395, 290, zmActualSize, 100, 400, 300, sb);
  EXPECT_FALSE(l.HorzBar);
  EXPECT_FALSE(l.VertBar);
  l = LayoutView(395, 310, zmActualSize, 100, 400, 300, sb);
  EXPECT_TRUE(l.VertBar);
  EXPECT_TRUE(l.HorzBar);
  EXPECT_EQ(LayoutView(0, 0, zmFitWidth, 100, 400, 300, sb), TViewLayout{});
}

TEST(ImageView, PaintsThePictureAtItsZoom) {
  TempFolder dir;
  SaveTestTga(dir / "shot.tga", 40, 30);
  TImageScrollBox view;
  view.resize(200, 150);
  view.show();
  view.SetFileName(dir / "shot.tga");  // actual size
  QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(39, 29) & 0xFFFFFFu, Colour(39, 29));
  EXPECT_EQ(shot.pixel(17, 5) & 0xFFFFFFu, Colour(17, 5));
  view.SetZoomPercent(300);
  shot = view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(3 * 17 + 1, 3 * 5 + 1) & 0xFFFFFFu, Colour(17, 5));
  // Pixels changed in place show after UpdateView.
  view.Graphic()->SetPixels(0, 0, MakeRgb(255, 0, 0));
  view.UpdateView();
  shot = view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFFu, MakeRgb(255, 0, 0));
  // Percentages of 0.1 or less, and any while there is no picture, are ignored.
  view.SetZoomPercent(0.1);
  EXPECT_EQ(view.ZoomPercent(), 300);
  view.Clear();
  view.SetZoomPercent(50);
  EXPECT_EQ(view.ZoomPercent(), 300);
}

TEST(ImageView, LoadsThroughTheRegistryAndFitsTheWidth) {
  TempFolder dir;
  SaveTestTga(dir / "shot.tga", 64, 16);  // fitted, it is shorter than the view
  TImageScrollBox view;
  view.resize(200, 100);
  view.SetZoomMode(zmFitWidth);
  view.show();
  view.SetFileName(dir / "shot.tga");
  EXPECT_EQ(view.FileName(), dir / "shot.tga");
  ASSERT_EQ(view.Graphic()->Width(), 64);
  EXPECT_STREQ(view.Graphic()->ClassName(), "TTgaGraphic");
  EXPECT_EQ(view.Graphic()->Pixels(10, 12), Colour(10, 12));
  EXPECT_EQ(view.Layout().DisplayWidth, view.contentsRect().width());
  EXPECT_FALSE(view.Layout().VertBar);
  // The painted view shows the picture: the top-left pixel fills the top-left corner.
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, Colour(0, 0));

  view.Clear();
  EXPECT_EQ(view.FileName(), "");
  EXPECT_TRUE(view.Graphic()->Empty());
}

TEST(ImageView, AFailedLoadLeavesTheViewEmptyWithoutAName) {
  TempFolder dir;
  SaveTestTga(dir / "good.tga", 8, 8);
  WriteFile(dir / "bad.tga", "this is no targa file at all");
  TImageScrollBox view;
  view.SetFileName(dir / "good.tga");
  EXPECT_THROW(view.SetFileName(dir / "bad.tga"), Exception);
  EXPECT_EQ(view.FileName(), "");
  EXPECT_TRUE(view.Graphic()->Empty());

  view.SetFileName(dir / "good.tga");
  try {
    view.SetFileName(dir / "shot.xyz");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Graphic files of .xyz format are not supported or not registered");
  }
  EXPECT_EQ(view.FileName(), "");
  EXPECT_THROW(view.SetFileName(dir / "missing.tga"), Exception);
}

TEST(ImageView, SaveToFileWritesThroughATemporaryFileAndKeepsTheTargetsMode) {
  TempFolder dir;
  SaveTestTga(dir / "shot.tga", 20, 10);
  TImageScrollBox view;
  view.SetFileName(dir / "shot.tga");

  WriteFile(dir / "out.tga", "old");
  ::chmod((dir / "out.tga").c_str(), 0600);
  view.SaveToFile(dir / "out.tga");
  EXPECT_EQ(view.FileName(), dir / "out.tga");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out.tga").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TTgaGraphic back;
  back.LoadFromFile(dir / "out.tga");
  ASSERT_EQ(back.Width(), 20);
  EXPECT_EQ(back.Pixels(19, 9), Colour(19, 9));

  // An unregistered extension creates nothing; an existing file is untouched.
  WriteFile(dir / "keep.xyz", "keep");
  EXPECT_THROW(view.SaveToFile(dir / "keep.xyz"), Exception);
  EXPECT_EQ(ReadFile(dir / "keep.xyz"), "keep");
  EXPECT_THROW(view.SaveToFile(dir / "new.xyz"), Exception);
  EXPECT_FALSE(Exists(dir / "new.xyz"));

  // A writer's refusal (1-bit pictures are no TGA) leaves the old file and no temporary file.
  view.Graphic()->NewImage(4, 4, ifBlackWhite, nullptr, 0, 0);
  WriteFile(dir / "old.tga", "old");
  EXPECT_THROW(view.SaveToFile(dir / "old.tga"), Exception);
  EXPECT_EQ(ReadFile(dir / "old.tga"), "old");
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files | QDir::Hidden).size(),
            4);
}

TEST(ImageView, DraggingScrollsWithHandCursors) {
  TempFolder dir;
  SaveTestTga(dir / "big.tga", 400, 300);
  TImageScrollBox view;
  view.resize(120, 100);
  view.show();
  view.SetFileName(dir / "big.tga");  // actual size: both bars
  ASSERT_TRUE(view.Layout().HorzBar && view.Layout().VertBar);
  QWidget* port = view.viewport();
  QTest::mouseMove(port, QPoint(50, 50));
  EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
  QTest::mousePress(port, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(port->cursor().shape(), Qt::ClosedHandCursor);
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), port->mapToGlobal(QPointF(20, 10)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port, &move);
  EXPECT_EQ(view.PictureOrigin(), QPoint(-30, -40));
  QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
}
