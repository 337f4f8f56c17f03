// Pictures to and from the clipboard: round trips, the bitmap kinds put there, the refusals.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <string>

#include "Clipboard.h"
#include "DeRaVori.h"
#include "Gdi.h"
#include "Screen.h"
#include "test_pictures.h"

namespace {

using testpics::MessageOf;

// True-colour pixels get channels that change at different rates along x and y, so swapped axes or
// channels show up: pixel (1, 2) is red 39, green 106, blue 12. The other formats get diagonal
// stripes of palette indexes; the modulo keeps each index inside the table, and it needs NewImage
// to have set a biClrUsed above zero even though no palette is passed.
void Fill(TDibGraphic& g, int32_t w, int32_t h, TImageFormat f) {
  g.NewImage(w, h, f, nullptr, 72, 72);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (f == ifRgb24)
        g.SetPixels(x, y, MakeRgb(static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 53),
                                  static_cast<uint8_t>(x * 11 + 1)));
      else
        g.SetPaletteIndex(x, y, static_cast<uint32_t>((x + y) % g.Header.biClrUsed));
    }
}

class Clipboard : public ::testing::Test {
 protected:
  // The clipboard is shared by the whole process, so without this a picture left by one test would
  // reach the next; Refusals relies on finding it empty.
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(Clipboard, TrueColourRoundTripKeepsSizeAndPixelsAtTheScreensResolution) {
  TDibGraphic g;
  Fill(g, 7, 5, ifRgb24);
  platform::Clipboard()->CopyFrom(&g);
  EXPECT_TRUE(platform::Clipboard()->HasFormat(platform::CF_BITMAP));
  EXPECT_FALSE(platform::Clipboard()->HasFormat(platform::CF_PALETTE));

  TDibGraphic back;
  back.CopyFrom(platform::Clipboard());
  ASSERT_EQ(back.ImageFormat, ifRgb24);
  ASSERT_EQ(back.GetWidth(), 7);
  ASSERT_EQ(back.GetHeight(), 5);
  EXPECT_EQ(back.XDpi(), platform::ScreenLogicalDpiX());
  EXPECT_EQ(back.YDpi(), platform::ScreenLogicalDpiY());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(back.Pixels(x, y), g.Pixels(x, y));
}

TEST_F(Clipboard, BlackAndWhiteGoesAsAMonochromeBitmapAndComesBack) {
  TDibGraphic g;
  // Thirteen one-bit pixels end inside a row's second byte, so the partly used tail is compared
  // too.
  Fill(g, 13, 3, ifBlackWhite);
  uint16_t format = 0;
  HGDIOBJ data = nullptr;
  HPALETTE palette = nullptr;
  // WriteToClipboard only hands back a format, a bitmap and a palette; putting them on the
  // clipboard is a separate step for the caller.
  g.WriteToClipboard(format, data, palette);
  EXPECT_EQ(format, platform::CF_BITMAP);
  EXPECT_EQ(palette, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(platform::BitmapImage(static_cast<HBITMAP>(data)).depth(), 1);
  platform::Clipboard()->SetAsHandle(format, data);  // the clipboard owns it now

  TDibGraphic back;
  back.CopyFrom(platform::Clipboard());
  ASSERT_EQ(back.ImageFormat, ifBlackWhite);
  EXPECT_EQ(back.Header.biClrUsed, 2u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(back.Pixels(x, y), g.Pixels(x, y)) << x << "," << y;
}

TEST_F(Clipboard, OtherFormatsGoInTheScreensFormat) {
  TDibGraphic g;
  Fill(g, 5, 2, ifColor16);
  uint16_t format = 0;
  HGDIOBJ data = nullptr;
  HPALETTE palette = nullptr;
  g.WriteToClipboard(format, data, palette);
  const QImage image = platform::BitmapImage(static_cast<HBITMAP>(data));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  // The mask drops the alpha byte that pixel() reports, which Pixels does not have. Row 1 starts
  // at index 1 and row 0 at index 0, so a picture turned upside down would fail.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(image.pixel(x, 1) & 0xFFFFFF, g.Pixels(x, 1));
  // This handle never went to the clipboard, so the test still has to free it.
  platform::DeleteObject(data);
}

TEST_F(Clipboard, Refusals) {
  TDibGraphic g;
  Fill(g, 2, 2, ifRgb24);
  QImage image(2, 2, QImage::Format_RGB32);
  HBITMAP b = platform::CreateBitmapFromImage(image);
  // The bitmap is valid, so the format number alone causes the refusal. The call is made twice
  // because one check reads the message and the other the exception's type.
  EXPECT_EQ(MessageOf([&] { g.ReadFromClipboard(3, b, nullptr); }), "Unknown clipboard format, 3");
  EXPECT_THROW(g.ReadFromClipboard(3, b, nullptr), platform::EInvalidGraphic);
  // Here the format is right and the handle is null; the message is the same, with CF_BITMAP's own
  // number.
  EXPECT_EQ(MessageOf([&] { g.ReadFromClipboard(platform::CF_BITMAP, nullptr, nullptr); }),
            "Unknown clipboard format, 2");
  platform::DeleteObject(b);
  // An empty clipboard has no bitmap.
  EXPECT_EQ(MessageOf([&] { g.CopyFrom(platform::Clipboard()); }), "Unknown clipboard format, 2");
  // The failed reads must leave the earlier 2 x 2 picture in place.
  EXPECT_FALSE(g.IsEmptyImage());

  TDibGraphic empty;
  uint16_t format = 0;
  HGDIOBJ data = nullptr;
  HPALETTE palette = nullptr;
  EXPECT_EQ(MessageOf([&] { empty.WriteToClipboard(format, data, palette); }),
            "CopyBitmap: CreateBitmap failed");
  EXPECT_EQ(data, nullptr);
}

TEST_F(Clipboard, ImagesOfOtherProgramsComeInAsTrueColourWithoutAlpha) {
  QImage deep(3, 1, QImage::Format_RGBA64);
  // Half-transparent red must arrive as full 0xFF0000: alpha is dropped, whereas blending with
  // black would roughly halve the red.
  deep.fill(QColor(255, 0, 0, 128));
  QGuiApplication::clipboard()->setImage(deep);
  TDibGraphic g;
  g.CopyFrom(platform::Clipboard());
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  EXPECT_EQ(g.Pixels(2, 0), 0xFF0000u);

  QImage grey(2, 1, QImage::Format_Grayscale8);
  grey.scanLine(0)[0] = 7;
  grey.scanLine(0)[1] = 200;
  QGuiApplication::clipboard()->setImage(grey);
  g.CopyFrom(platform::Clipboard());
  EXPECT_EQ(g.ImageFormat, ifRgb24);
  EXPECT_EQ(g.Pixels(1, 0), 0xC8C8C8u);

  // An indexed image keeps its colour table.
  QImage indexed(2, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(9, 8, 7), qRgb(1, 2, 3)});
  // The indexes run against the table's order, so pixel 1 holds index 0 and must read 9, 8, 7,
  // which is 0x090807.
  indexed.scanLine(0)[0] = 1;
  indexed.scanLine(0)[1] = 0;
  QGuiApplication::clipboard()->setImage(indexed);
  g.CopyFrom(platform::Clipboard());
  EXPECT_EQ(g.ImageFormat, ifColor256);
  EXPECT_EQ(g.Header.biClrUsed, 2u);
  EXPECT_EQ(g.PaletteIndex(0, 0), 1);
  EXPECT_EQ(g.Pixels(1, 0), 0x090807u);
}

}  // namespace
