// Drawing a picture into canvases (unscaled, stretched, through a viewport), the picture's own
// canvas, the drawing cache, and copies to and from images, bitmaps and icons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <string>

#include "Bitmap.h"
#include "DeRaVori.h"
#include "DeRaVoriDraw.h"
#include "Gdi.h"
#include "Icon.h"
#include "Screen.h"
#include "test_pictures.h"

namespace {

using testpics::Fill;

uint32_t At(const QImage& i, int x, int y) { return i.pixel(x, y) & 0xFFFFFF; }

QImage Target(int w, int h, uint32_t fill = 0xFF123456u) {
  QImage t(w, h, QImage::Format_RGB32);
  t.fill(fill);
  return t;
}

struct FormatCase {
  TImageFormat format;
  int32_t w, h;
};
const FormatCase kFormats[] = {
    {ifBlackWhite, 13, 5}, {ifGray16, 7, 4},   {ifGray256, 9, 3},
    {ifColor16, 5, 6},     {ifColor256, 11, 4}, {ifRgb24, 7, 5},
    // Rows that the true-colour conversion takes eight and four pixels at a time, with a tail.
    {ifRgb24, 16, 3}, {ifRgb24, 37, 3},
};

class DrawFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DrawFormats, UnscaledAndSameSizeElsewhereCopyEveryPixel) {
  const FormatCase c = GetParam();
  TDibGraphic g;
  Fill(g, c.w, c.h, c.format);
  QImage unscaled = Target(c.w + 20, c.h + 20);
  {
    platform::TCanvas canvas(&unscaled);
    g.DrawOnCanvas(canvas, platform::Rect(0, 0, c.w, c.h));
  }
  QImage moved = Target(c.w + 20, c.h + 20);
  {
    platform::TCanvas canvas(&moved);
    g.DrawOnCanvas(canvas, platform::Rect(10, 10, 10 + c.w, 10 + c.h));
  }
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      ASSERT_EQ(At(unscaled, x, y), g.Pixels(x, y)) << x << "," << y;
      ASSERT_EQ(At(moved, x + 10, y + 10), g.Pixels(x, y)) << x << "," << y;
    }
  // Nothing outside the rectangle is touched.
  EXPECT_EQ(At(unscaled, c.w, 0), 0x123456u);
  EXPECT_EQ(At(unscaled, 0, c.h), 0x123456u);
  EXPECT_EQ(At(moved, 9, 10), 0x123456u);
  EXPECT_EQ(At(moved, 10 + c.w, 10 + c.h - 1), 0x123456u);
}

TEST_P(DrawFormats, DoubledSizeStretchesTheWholePicture) {
  const FormatCase c = GetParam();
  TDibGraphic g;
  Fill(g, c.w, c.h, c.format);
  QImage t = Target(2 * c.w, 2 * c.h);
  platform::TCanvas canvas(&t);
  g.DrawOnCanvas(canvas, platform::Rect(0, 0, 2 * c.w, 2 * c.h));
  if (c.format == ifRgb24) {
    for (int y = 0; y < 2 * c.h; ++y)
      for (int x = 0; x < 2 * c.w; ++x) ASSERT_EQ(At(t, x, y), g.Pixels(x / 2, y / 2));
  } else {
    // Smooth scaling: the corners keep their colours, nothing is left undrawn.
    EXPECT_EQ(At(t, 0, 0), g.Pixels(0, 0));
    EXPECT_EQ(At(t, 2 * c.w - 1, 2 * c.h - 1), g.Pixels(c.w - 1, c.h - 1));
    for (int y = 0; y < 2 * c.h; ++y)
      for (int x = 0; x < 2 * c.w; ++x) ASSERT_NE(At(t, x, y), 0x123456u);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DrawFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) {
                           return "Format" + std::to_string(info.param.format) + "Width" +
                                  std::to_string(info.param.w);
                         });

TEST(Draw, TrueColourStretchTakesTheNearestPixelByTheFloorRule) {
  TDibGraphic g;
  Fill(g, 7, 5, ifRgb24);
  // Up by 300 % and an odd factor down, both through the same rule.
  for (const auto& [dw, dh] : {std::pair{21, 15}, std::pair{4, 3}, std::pair{10, 9}}) {
    QImage t = Target(dw, dh);
    platform::TCanvas canvas(&t);
    g.DrawOnCanvas(canvas, platform::Rect(0, 0, dw, dh));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        ASSERT_EQ(At(t, x, y), g.Pixels(x * 7 / dw, y * 5 / dh)) << dw << "x" << dh << " " << x << "," << y;
  }
}

TEST(Draw, HalftoneScalingIsSmooth) {
  TDibGraphic g;
  g.NewImage(2, 1, ifGray256, nullptr, 0, 0);
  g.SetPaletteIndex(0, 0, 0);
  g.SetPaletteIndex(1, 0, 255);
  QImage t = Target(16, 1);
  platform::TCanvas canvas(&t);
  g.DrawOnCanvas(canvas, platform::Rect(0, 0, 16, 1));
  const uint32_t middle = At(t, 8, 0) & 0xFF;
  EXPECT_GT(middle, 0x20u);
  EXPECT_LT(middle, 0xE0u);
}

TEST(Draw, ZoomedViewportDrawsOnlyWhatShowsAndMatchesTheRule) {
  // A 300 % picture scrolled so that the target shows a window of its middle: the painter is
  // translated and clipped as a scrolling view's is.
  TDibGraphic g;
  Fill(g, 40, 30, ifRgb24);
  QImage view = Target(50, 40);
  QPainter painter(&view);
  painter.setClipRect(QRect(5, 5, 40, 30));
  painter.translate(-37, -22);
  platform::TCanvas canvas(&painter);
  g.DrawOnCanvas(canvas, platform::Rect(0, 0, 120, 90));
  painter.end();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inside = x >= 5 && x < 45 && y >= 5 && y < 35;
      const uint32_t expected = inside ? g.Pixels((x + 37) / 3, (y + 22) / 3) : 0x123456u;
      ASSERT_EQ(At(view, x, y), expected) << x << "," << y;
    }
}

TEST(Draw, WholeNumberZoomsMatchTheRuleAtEveryScrollPosition) {
  // 200 % and 300 % (rows repeated while blitting) and a 250 % for contrast, each scrolled to
  // offsets that start inside a run of repeated rows, into a view as wide as a screen.
  TDibGraphic g;
  Fill(g, 300, 200, ifRgb24);
  for (int percent : {200, 300, 250}) {
    const int dw = 300 * percent / 100, dh = 200 * percent / 100;
    for (const auto& [sx, sy] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{7, 2}, std::pair{101, 299}}) {
      QImage view = Target(320, 240);
      QPainter painter(&view);
      platform::TCanvas canvas(&painter);
      g.DrawOnCanvas(canvas, platform::Rect(-sx, -sy, -sx + dw, -sy + dh));
      g.DrawOnCanvas(canvas, platform::Rect(-sx, -sy, -sx + dw, -sy + dh));  // from the kept part
      painter.end();
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
          const bool inside = x + sx < dw && y + sy < dh;
          const uint32_t expected =
              inside ? g.Pixels((x + sx) * 300 / dw, (y + sy) * 200 / dh) : 0x123456u;
          ASSERT_EQ(At(view, x, y), expected) << percent << "% at " << sx << "," << sy << ": " << x << "," << y;
        }
    }
  }
}

TEST(Draw, ScrollingInEveryDirectionKeepsFollowingTheRule) {
  // One view scrolled step by step (small steps, jumps, back and across), each frame checked:
  // most of each frame is moved over from the one before.
  TDibGraphic g;
  Fill(g, 90, 70, ifRgb24);
  const int dw = 270, dh = 210;  // 300 %
  QImage view = Target(100, 80);
  const std::pair<int, int> steps[] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}, {40, 17}, {39, 17},
                                       {12, 60}, {170, 130}, {169, 129}, {3, 5}, {100, 0}};
  for (const auto& [sx, sy] : steps) {
    QPainter painter(&view);
    platform::TCanvas canvas(&painter);
    g.DrawOnCanvas(canvas, platform::Rect(-sx, -sy, -sx + dw, -sy + dh));
    painter.end();
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(At(view, x, y), g.Pixels((x + sx) * 90 / dw, (y + sy) * 70 / dh))
            << "scrolled to " << sx << "," << sy << ": " << x << "," << y;
  }
}

TEST(Draw, StretchModesAndAfterDrawHandler) {
  TDibGraphic rgb;
  Fill(rgb, 3, 3, ifRgb24);
  TDibGraphic grey;
  Fill(grey, 3, 3, ifGray256);
  QImage t = Target(8, 8);
  platform::TCanvas canvas(&t);
  platform::SetBrushOrgEx(canvas.Handle(), 5, 5, nullptr);

  int calls = 0;
  uint32_t seen = 0;
  rgb.OnAfterDraw = [&](TDibGraphic* sender) {
    ++calls;
    EXPECT_EQ(sender, &rgb);
    seen = At(t, 2, 2);  // the pixels are on the target already
  };
  rgb.DrawOnCanvas(canvas, platform::Rect(0, 0, 3, 3));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, rgb.Pixels(2, 2));
  EXPECT_EQ(platform::GetStretchBltMode(canvas.Handle()), platform::COLORONCOLOR);
  EXPECT_EQ(canvas.Handle()->brushOrigin, (platform::TPoint{5, 5}));

  grey.DrawOnCanvas(canvas, platform::Rect(0, 0, 6, 6));
  EXPECT_EQ(platform::GetStretchBltMode(canvas.Handle()), platform::HALFTONE);
  EXPECT_EQ(canvas.Handle()->brushOrigin, (platform::TPoint{0, 0}));
  EXPECT_EQ(calls, 1);

  // An empty picture draws nothing and still reports the draw.
  TDibGraphic empty;
  int emptyCalls = 0;
  empty.OnAfterDraw = [&](TDibGraphic*) { ++emptyCalls; };
  empty.DrawOnCanvas(canvas, platform::Rect(0, 0, 8, 8));
  EXPECT_EQ(emptyCalls, 1);
}

TEST(Draw, CacheFollowsPixelAndPaletteChanges) {
  TDibGraphic g;
  Fill(g, 4, 4, ifColor256);
  const QImage first = PictureImage(g);
  EXPECT_EQ(PictureImage(g).cacheKey(), first.cacheKey());  // converted once

  g.SetPaletteIndex(1, 1, 200);
  PixelsChanged(g);
  QImage t = Target(4, 4);
  {
    platform::TCanvas canvas(&t);
    g.DrawOnCanvas(canvas, platform::Rect(0, 0, 4, 4));
  }
  EXPECT_EQ(At(t, 1, 1), g.Pixels(1, 1));

  // A colour-table change is seen without being announced.
  g.ColorTable[200] = RGBQUAD{1, 2, 3, 0};
  EXPECT_EQ(At(PictureImage(g), 1, 1), 0x030201u);
  TDibGraphic empty;
  EXPECT_TRUE(PictureImage(empty).isNull());

  // The same zoomed view drawn again after a change shows the change, not a kept scaling.
  TDibGraphic rgb;
  Fill(rgb, 4, 4, ifRgb24);
  QImage zoomed = Target(12, 12);
  platform::TCanvas zoomCanvas(&zoomed);
  rgb.DrawOnCanvas(zoomCanvas, platform::Rect(0, 0, 12, 12));
  rgb.SetPixels(3, 3, 0xABCDEFu);
  PixelsChanged(rgb);
  rgb.DrawOnCanvas(zoomCanvas, platform::Rect(0, 0, 12, 12));
  EXPECT_EQ(At(zoomed, 11, 11), 0xABCDEFu);
}

TEST(PictureCanvas, PaintingLandsInTheBitsInTheOwnFormat) {
  TDibGraphic g;
  g.NewImage(5, 3, ifRgb24, nullptr, 0, 0);
  {
    platform::TCanvasPaint paint(*g.Canvas);
    paint->fillRect(QRect(1, 0, 2, 1), QColor(10, 20, 30));
  }
  // Row 0 is the last row in memory; blue, green, red.
  const uint8_t* top = g.ScanLine(0);
  EXPECT_EQ(top[3], 30);
  EXPECT_EQ(top[4], 20);
  EXPECT_EQ(top[5], 10);
  EXPECT_EQ(g.Pixels(0, 0), 0u);
  EXPECT_EQ(g.Pixels(2, 0), 0x0A141Eu);
  EXPECT_EQ(g.Pixels(1, 1), 0u);
  EXPECT_EQ(At(PictureImage(g), 2, 0), 0x0A141Eu);  // the cache follows the canvas
}

TEST(PictureCanvas, ReleasingThePictureDuringAPaintDropsThePaint) {
  TDibGraphic g;
  g.NewImage(4, 4, ifRgb24, nullptr, 0, 0);
  g.Canvas->BeginPaint().fillRect(QRect(0, 0, 4, 4), Qt::red);
  g.ReleaseImage();  // its bitmap goes before its context: nothing may be written back
  EXPECT_TRUE(g.IsEmptyImage());
  g.NewImage(4, 4, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(g.Pixels(0, 0), 0u);
}

TEST(PictureCanvas, PalettedPicturesTakeTheNearestEntryOnlyWherePainted) {
  // Entries 0 and 1 are both black: untouched pixels must keep index 1.
  LOGPALETTE pal{};
  pal.palVersion = 0x300;
  pal.palNumEntries = 3;
  pal.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  pal.palPalEntry[1] = PALETTEENTRY{0, 0, 0, 0};
  pal.palPalEntry[2] = PALETTEENTRY{250, 0, 0, 0};
  TDibGraphic g;
  g.NewImage(3, 2, ifColor16, &pal, 0, 0);
  for (int x = 0; x < 3; ++x) g.SetPaletteIndex(x, 0, 1);
  {
    platform::TCanvasPaint paint(*g.Canvas);
    paint->fillRect(QRect(2, 0, 1, 2), QColor(240, 10, 10));
  }
  EXPECT_EQ(g.PaletteIndex(0, 0), 1);
  EXPECT_EQ(g.PaletteIndex(1, 0), 1);
  EXPECT_EQ(g.PaletteIndex(2, 0), 2);
  EXPECT_EQ(g.PaletteIndex(2, 1), 2);
  EXPECT_EQ(g.PaletteIndex(0, 1), 0);
}

}  // namespace
