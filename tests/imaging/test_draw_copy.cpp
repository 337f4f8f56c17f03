// Copies between pictures, bitmaps and icons, and pictures made from platform bitmap handles.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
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

using testpics::MessageOf;

using testpics::Fill;

// Compares the resolved colours and not indexes or formats, so a paletted picture can be checked
// against its true-colour copy. The sizes are asserted first because the loops read both pictures
// by the size of the first; a failed assertion leaves only this helper, and the calling test goes
// on.
void ExpectSameColours(const TDibGraphic& a, const TDibGraphic& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) ASSERT_EQ(a.Pixels(x, y), b.Pixels(x, y)) << x << "," << y;
}

// A persistent object that is neither picture, bitmap nor icon; its class name is what the error
// messages must quote.
class TOther : public platform::TPersistent {
 public:
  const char* ClassName() const override { return "TOther"; }
};

TEST(CopyImage, KeepsFormatPaletteBitsAndAZeroResolution) {
  TDibGraphic src;
  Fill(src, 9, 4, ifColor16);
  // Zero across and 150 down differ on purpose: a copy that swapped the axes, or replaced zero by
  // a default, would be caught.
  src.SetXDpi(0);
  src.SetYDpi(150);
  src.FrameInterval = 70;
  TDibGraphic copy;
  copy.CopyFrom(&src);
  EXPECT_EQ(copy.ImageFormat, ifColor16);
  EXPECT_EQ(copy.XDpi(), 0);
  EXPECT_EQ(copy.YDpi(), 150);
  EXPECT_EQ(copy.FrameInterval, 70);
  EXPECT_EQ(copy.Header.biClrUsed, 16u);
  // The comparison runs over the whole image size, row padding included: nine 4-bit pixels need 5
  // bytes, and a DIB row is filled up to 8.
  EXPECT_EQ(0, std::memcmp(copy.Bits, src.Bits, src.Header.biSizeImage));

  // CopyTo an image is the same copy.
  TDibGraphic other;
  src.CopyTo(&other);
  EXPECT_EQ(0, std::memcmp(other.Bits, src.Bits, src.Header.biSizeImage));
}

TEST(CopyImage, EmptyOrNoSourceEmptiesAndItselfKeeps) {
  TDibGraphic g;
  Fill(g, 3, 3, ifRgb24);
  // The bytes are saved before the self-copy, since the copy might replace the memory Bits points
  // to and comparing a buffer with itself would prove nothing.
  const std::vector<uint8_t> before(g.Bits, g.Bits + g.Header.biSizeImage);
  g.CopyFrom(&g);
  ASSERT_FALSE(g.IsEmptyImage());
  EXPECT_EQ(0, std::memcmp(g.Bits, before.data(), before.size()));

  TDibGraphic empty;
  g.CopyFrom(&empty);
  EXPECT_TRUE(g.IsEmptyImage());
  // Filled again so that the null source has something to empty; the picture is already empty at
  // this point.
  Fill(g, 3, 3, ifRgb24);
  g.CopyFrom(nullptr);
  EXPECT_TRUE(g.IsEmptyImage());
}

TEST(CopyImage, UnknownKindsFail) {
  TDibGraphic g;
  Fill(g, 2, 2, ifRgb24);
  TOther other;
  EXPECT_EQ(MessageOf([&] { g.CopyTo(&other); }), "Cannot assign a TDibGraphic to a TOther");
  EXPECT_THROW(g.CopyTo(&other), EZodozuduError);
  EXPECT_EQ(MessageOf([&] { g.CopyFrom(&other); }), "Cannot assign a TOther to a TDibGraphic");
  // Neither refusal may cost the picture its contents.
  EXPECT_FALSE(g.IsEmptyImage());
}

class CopyBitmapFormats : public ::testing::TestWithParam<TImageFormat> {};

TEST_P(CopyBitmapFormats, ToA24BitBitmapAndBack) {
  TDibGraphic g;
  Fill(g, 7, 5, GetParam());
  platform::TBitmap bitmap;
  g.CopyTo(&bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), platform::pf24bit);
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.Height(), 5);
  const QImage pixels = bitmap.ToImage();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(pixels.pixel(x, y) & 0xFFFFFF, g.Pixels(x, y));

  TDibGraphic back;
  back.CopyFrom(&bitmap);
  EXPECT_EQ(bitmap.HandleType(), platform::bmDDB);  // the source was switched
  // The picture comes back in true colour whatever format it started in, so only the colours can
  // be compared with the original.
  EXPECT_EQ(back.ImageFormat, ifRgb24);
  EXPECT_EQ(back.XDpi(), platform::ScreenLogicalDpiX());
  ExpectSameColours(back, g);
}

INSTANTIATE_TEST_SUITE_P(SomeFormats, CopyBitmapFormats,
                         ::testing::Values(ifBlackWhite, ifGray16, ifColor256, ifRgb24));

TEST(CopyIcon, ToAnIconAndBack) {
  for (TImageFormat f : {ifRgb24, ifColor16, ifBlackWhite}) {
    TDibGraphic g;
    Fill(g, 5, 3, f);
    platform::TIcon icon;
    g.CopyTo(&icon);
    ASSERT_EQ(icon.Width(), 5);
    ASSERT_EQ(icon.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        ASSERT_EQ(icon.Image().pixel(x, y) & 0xFFFFFF, g.Pixels(x, y));
        // The pictures filled here have no transparency, so each icon pixel must be fully opaque.
        ASSERT_EQ(qAlpha(icon.Image().pixel(x, y)), 255);
      }
    TDibGraphic back;
    back.CopyFrom(&icon);
    EXPECT_EQ(back.ImageFormat, ifRgb24);
    ExpectSameColours(back, g);
  }
}

TEST(CopyIcon, TransparentPixelsComeInBlack) {
  // A 2 x 1 icon file of 32 bits with alpha: an opaque pixel and a transparent one.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 1, 0, 0, 1, 0, 32, 0};
  // The entry holds a 40-byte header, two 4-byte pixels and one mask row padded to 4 bytes, 52
  // bytes in all. Size and offset are then written low byte first; the offset is 22, the 6-byte
  // file header plus one 16-byte directory entry.
  const uint32_t size = 40 + 8 + 4;
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(22 >> (8 * i)));
  // The height field says 2 for an image one row high, because an icon's header counts the colour
  // rows and the mask rows together. The bytes not listed are zero.
  const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  ico.insert(ico.end(), header, header + 40);
  // Bytes run blue, green, red, alpha, so 50, 100, 200 reads as 0xC86432. Both pixels store the
  // same colour and differ only in alpha, so the black result for the second can come only from
  // its transparency.
  ico.insert(ico.end(), {50, 100, 200, 255, 50, 100, 200, 0});
  // Mask bits start at the high end of the byte: 0x40 leaves the first pixel opaque and marks the
  // second transparent, in agreement with the alpha values.
  ico.insert(ico.end(), {0x40, 0, 0, 0});
  platform::TMemoryStream s(ico.data(), static_cast<int64_t>(ico.size()));
  platform::TIcon icon;
  icon.LoadFromStream(s);
  ASSERT_EQ(icon.Width(), 2);
  EXPECT_EQ(qAlpha(icon.Image().pixel(1, 0)), 0);
  TDibGraphic g;
  g.CopyFrom(&icon);
  EXPECT_EQ(g.Pixels(0, 0), 0xC86432u);
  EXPECT_EQ(g.Pixels(1, 0), 0u);
}

// A PNG file of Image, as Qt writes it (with the image's colour space as a profile).
std::vector<uint8_t> PngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return std::vector<uint8_t>(png.begin(), png.end());
}

// An icon file of one 32-bit entry holding Png; Width and Height go into the directory.
std::vector<uint8_t> IconOfPng(const std::vector<uint8_t>& png, uint8_t width, uint8_t height) {
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, width, height, 0, 0, 1, 0, 32, 0};
  // The entry's size and then its offset, both low byte first; 22 is where the directory ends and
  // the PNG begins, with no bitmap header between them.
  for (uint32_t v : {static_cast<uint32_t>(png.size()), 22u})
    for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(v >> (8 * i)));
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

TEST(CopyIcon, PngEntryWithAColourSpaceSavesWhatItLoaded) {
  // A 3 x 2 PNG entry whose file carries a colour profile: the pixels come in as stored, and
  // the icon written from them reads back equal, profile and all.
  QImage source(3, 2, QImage::Format_ARGB32);
  source.fill(qRgba(200, 100, 50, 255));
  source.setPixel(1, 1, qRgba(10, 20, 30, 0));
  // A gamma of 1.8 differs from the sRGB curve, so a loader that converted the pixels to sRGB
  // would change the stored 200, 100, 50 and fail the first check.
  source.setColorSpace(QColorSpace(QColorSpace::Primaries::SRgb, 1.8f));
  const std::vector<uint8_t> ico = IconOfPng(PngOf(source), 3, 2);
  platform::TMemoryStream s(ico.data(), static_cast<int64_t>(ico.size()));
  platform::TIcon icon;
  icon.LoadFromStream(s);
  EXPECT_EQ(icon.Image().pixel(0, 0), qRgba(200, 100, 50, 255));
  platform::TMemoryStream written;
  icon.SaveToStream(written);
  // Writing leaves the stream at its end, so it must be rewound before the icon can be read back.
  written.SetPosition(0);
  platform::TIcon again;
  again.LoadFromStream(written);
  EXPECT_TRUE(again.Image() == icon.Image());
}

TEST(CopyIcon, PngEntryWithAChunkLongerThanItselfIsRefused) {
  QImage source(2, 2, QImage::Format_ARGB32);
  source.fill(qRgba(1, 2, 3, 255));
  const std::vector<uint8_t> png = PngOf(source);
  // A chunk after the header that claims 2 GiB in an entry of a few dozen bytes (the PNG
  // reader would make room for all of it before its read fails).
  std::vector<uint8_t> huge(png.begin(), png.begin() + 33);
  // PNG lengths are stored high byte first, unlike the icon directory's. The first 33 bytes kept
  // above are the 8-byte signature and the 25-byte header chunk, so the entry is 41 bytes long.
  // The directory states that true size, which leaves the chunk's own length as the thing to
  // refuse.
  huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xFE, 's', 'C', 'A', 'L'});
  const std::vector<uint8_t> ico = IconOfPng(huge, 2, 2);
  platform::TMemoryStream s(ico.data(), static_cast<int64_t>(ico.size()));
  platform::TIcon icon;
  EXPECT_EQ(MessageOf([&] { icon.LoadFromStream(s); }), "Invalid icon");
}

// The largest size_t cannot be an index into these files, so it can stand for no change.
constexpr size_t kNone = static_cast<size_t>(-1);

TEST(CopyIcon, BrokenIconFilesAreRefused) {
  // A valid 1 x 1 icon of 24 bits, then one named change each.
  auto valid = [] {
    // The entry size of 48 is a 40-byte header, one 24-bit pixel padded to 4 bytes and a 4-byte
    // mask row; with the 22 bytes before it the file has 70 bytes.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 24, 0, 48, 0, 0, 0, 22, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    ico.insert(ico.end(), header, header + 40);
    ico.insert(ico.end(), {1, 2, 3, 0, 0, 0, 0, 0});
    return ico;
  };
  // One way to damage the valid file: overwrite a single byte, cut the file short, or both.
  struct Case {
    const char* what;
    size_t at;     // the byte changed (kNone: none)
    uint8_t value;
    size_t keep;   // bytes kept (0: all)
  };
  // Offsets from 22 on lie in the bitmap header, so 22 + 14 is the bit count and 22 + 16 the
  // compression. Byte 18 is the low byte of the entry's offset, and 200 points past the 70-byte
  // file. For the cut colour rows the entry size becomes 42 and the file is cut to 64 bytes,
  // leaving 2 of the row's 4 bytes; the lengths agree, so only the check against the picture's
  // dimensions can refuse it.
  const Case cases[] = {
      {"not an icon (type 2)", 2, 2, 0},
      {"no images", 4, 0, 0},
      {"entry beyond the file", 18, 200, 0},
      {"compressed entry", 22 + 16, 1, 0},
      {"bit count 2", 22 + 14, 2, 0},
      {"colour rows cut off", 14, 42, 22 + 42},  // the entry's size agrees with the file
      {"directory cut off", kNone, 0, 10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ico = valid();
    if (c.at != kNone) ico[c.at] = c.value;
    if (c.keep != 0) ico.resize(c.keep);
    platform::TMemoryStream s(ico.data(), static_cast<int64_t>(ico.size()));
    platform::TIcon icon;
    EXPECT_EQ(MessageOf([&] { icon.LoadFromStream(s); }), "Invalid icon") << c.what;
  }
  // The unchanged file must load, or the refusals above could have come from a mistake in the
  // template.
  std::vector<uint8_t> ico = valid();
  platform::TMemoryStream s(ico.data(), static_cast<int64_t>(ico.size()));
  platform::TIcon icon;
  icon.LoadFromStream(s);
  EXPECT_EQ(icon.Image().pixel(0, 0) & 0xFFFFFF, 0x030201u);
}

TEST(Bitmap, StreamRoundTripAndResizeKeepThePixels) {
  TDibGraphic g;
  Fill(g, 6, 4, ifRgb24);
  platform::TBitmap bitmap;
  g.CopyTo(&bitmap);
  platform::TMemoryStream stream;
  bitmap.WriteToStream(stream);
  stream.SetPosition(0);
  platform::TBitmap read;
  read.ReadFromStream(stream);
  ASSERT_EQ(read.Width(), 6);
  ASSERT_EQ(read.Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(read.ToImage().pixel(x, y) & 0xFFFFFF, g.Pixels(x, y));

  read.SetWidth(8);  // the shared part stays, the new column is black
  // Pixel (5, 3) is the last of the old 6 x 4 area, where rows copied with the wrong width would
  // go astray; pixel (7, 0) lies in the added columns.
  EXPECT_EQ(read.ToImage().pixel(5, 3) & 0xFFFFFF, g.Pixels(5, 3));
  EXPECT_EQ(read.ToImage().pixel(7, 0) & 0xFFFFFF, 0u);
}

// ---- pictures from bitmap handles ----

HBITMAP Section(int32_t w, int32_t h, uint16_t bits, uint32_t compression = platform::BI_RGB) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = compression;
  // 2835 pixels per metre is about 72 per inch (2835 x 0.0254 = 72.009), which lets a test tell
  // this header's resolution from the screen's.
  info.bmiHeader.biXPelsPerMeter = 2835;
  uint8_t* p = nullptr;
  return platform::CreateDIBSection(nullptr, &info, platform::DIB_RGB_COLORS, &p);
}

TEST(BitmapHandle, SixteenAndThirtyTwoBitsComeInAsTrueColour) {
  HBITMAP s16 = Section(3, 2, 16);
  // Bottom row in memory first; 5-5-5: pure red 0x7C00 at the top-left pixel.
  uint8_t* top16 = s16->bits + 8;  // second row in memory (row bytes 8)
  // The 16-bit value is stored low byte first, so 0x00, 0x7C is 0x7C00.
  top16[0] = 0x00;
  top16[1] = 0x7C;
  HBITMAP s32 = Section(3, 2, 32);
  // Three 4-byte pixels fill 12 bytes without padding, so the top row starts at byte 12.
  uint8_t* top32 = s32->bits + 12;
  top32[0] = 30;
  top32[1] = 20;
  top32[2] = 10;
  // A bitmap made from an image has no header with a resolution of its own, so this one is
  // expected to report the screen's.
  QImage ddbImage(3, 2, QImage::Format_RGB16);
  ddbImage.fill(QColor(0, 255, 0));
  HBITMAP d16 = platform::CreateBitmapFromImage(ddbImage);

  for (HBITMAP b : {s16, s32, d16}) {
    BITMAPINFOHEADER h{};
    // The header describes the picture to be made and not the source: 24 bits for each of the
    // three, with three 3-byte pixels padded from 9 to 12 bytes a row, times two rows.
    GetDibHeader(b, h);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biSizeImage, 12u * 2);
    TDibGraphic g;
    g.AssignFromBitmapHandle(b);
    EXPECT_EQ(g.ImageFormat, ifRgb24);
    EXPECT_EQ(g.RowBytes, 12);
    EXPECT_EQ(g.Header.biSizeImage, 24u);
    if (b == s16) {
      EXPECT_EQ(g.Pixels(0, 0), 0xFF0000u);
    }
    if (b == s32) {
      EXPECT_EQ(g.Pixels(0, 0), 0x0A141Eu);
      EXPECT_EQ(g.XDpi(), 72);  // a DIB section keeps its own header
    }
    if (b == d16) {
      EXPECT_EQ(g.Pixels(2, 1), 0x00FF00u);
      EXPECT_EQ(g.XDpi(), platform::ScreenLogicalDpiX());
    }
  }
  // Assigning from a handle does not take it over, so the test frees all three.
  for (HBITMAP b : {s16, s32, d16}) platform::DeleteObject(b);
}

TEST(BitmapHandle, IndexedBitmapsAndTheirPalettes) {
  // A device-dependent 8-bit bitmap with no colour table takes the default 256-colour palette.
  QImage bare(2, 1, QImage::Format_Indexed8);
  // With the colour table removed the pixels are bare indexes, and their colours have to come from
  // the default palette.
  bare.setColorCount(0);
  bare.scanLine(0)[0] = 32;
  bare.scanLine(0)[1] = 9;
  HBITMAP b = platform::CreateBitmapFromImage(bare);
  TDibGraphic g;
  g.AssignFromBitmapHandle(b);
  EXPECT_EQ(g.ImageFormat, ifColor256);
  EXPECT_EQ(g.Header.biClrUsed, 256u);
  EXPECT_EQ(g.Pixels(0, 0), 0x0000FFu);  // default entry 32
  EXPECT_EQ(g.PaletteIndex(1, 0), 9);
  platform::DeleteObject(b);

  // One with its own table keeps it, and a monochrome one its two colours.
  QImage indexed(2, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9)});
  indexed.scanLine(0)[0] = 2;
  indexed.scanLine(0)[1] = 0;
  b = platform::CreateBitmapFromImage(indexed);
  g.AssignFromBitmapHandle(b);
  EXPECT_EQ(g.ImageFormat, ifColor256);
  // The table keeps its three entries and is not filled up to 256.
  EXPECT_EQ(g.Header.biClrUsed, 3u);
  EXPECT_EQ(g.Pixels(0, 0), 0x070809u);
  platform::DeleteObject(b);

  // At nine pixels wide the last one falls in the row's second byte. Setting only that pixel and
  // then reading its neighbour shows that bits are neither shifted nor spread.
  b = platform::CreateBitmap(9, 2, 1, 1, nullptr);
  b->image.setPixel(8, 0, 1);
  g.AssignFromBitmapHandle(b);
  EXPECT_EQ(g.ImageFormat, ifBlackWhite);
  EXPECT_EQ(g.Pixels(8, 0), 0xFFFFFFu);
  EXPECT_EQ(g.Pixels(7, 0), 0u);
  platform::DeleteObject(b);
}

TEST(BitmapHandle, DibSectionKeepsItsIndexesAndTopDownRowsAreReversed) {
  TDibGraphic src;
  Fill(src, 5, 3, ifColor16);
  TDibGraphic g;
  // This handle still belongs to src, so it is not deleted here.
  g.AssignFromBitmapHandle(src.DibHandle);
  EXPECT_EQ(g.ImageFormat, ifColor16);
  EXPECT_EQ(0, std::memcmp(g.Bits, src.Bits, src.Header.biSizeImage));
  ExpectSameColours(g, src);

  HBITMAP topDown = Section(2, -2, 24);
  // Blue is the first byte of a 24-bit pixel. If the rows were copied in memory order, this pixel
  // would turn up at (0, 1), because the picture stores its bottom row first.
  topDown->bits[0] = 0xFF;  // first row in memory is the top row: blue at (0, 0)
  g.AssignFromBitmapHandle(topDown);
  EXPECT_EQ(g.GetHeight(), 2);
  EXPECT_EQ(g.Pixels(0, 0), 0x0000FFu);
  EXPECT_EQ(g.Pixels(0, 1), 0u);
  platform::DeleteObject(topDown);
}

TEST(BitmapHandle, Failures) {
  TDibGraphic g;
  Fill(g, 2, 2, ifRgb24);
  EXPECT_EQ(MessageOf([&] { g.AssignFromBitmapHandle(nullptr); }), "Invalid bitmap");
  EXPECT_THROW(g.AssignFromBitmapHandle(nullptr), platform::EInvalidGraphic);

  HBITMAP rle = Section(4, 2, 8, platform::BI_RLE8);
  // Creating the compressed section must succeed, so that the refusal below comes from the
  // assignment.
  ASSERT_NE(rle, nullptr);
  EXPECT_EQ(MessageOf([&] { g.AssignFromBitmapHandle(rle); }), "Unsupported compression");
  platform::DeleteObject(rle);

  // This format has 64 bits per pixel: a handle can be made from it, but the picture has no format
  // to take it.
  QImage deep(2, 2, QImage::Format_RGBA64);
  deep.fill(Qt::red);
  HBITMAP b = platform::CreateBitmapFromImage(deep);
  EXPECT_EQ(MessageOf([&] { g.AssignFromBitmapHandle(b); }), "Unsupported bit count");
  platform::DeleteObject(b);
  EXPECT_FALSE(g.IsEmptyImage());  // failures before NewImage leave the picture

  uint32_t headerSize = 0, imageSize = 0;
  TDibGraphic grey;
  Fill(grey, 5, 3, ifGray256);
  GetDibBufferSizes(grey.DibHandle, headerSize, imageSize);
  // The header size includes the colour table, 40 bytes plus 256 entries of 4, so 1064. Each row
  // of five 8-bit pixels is padded to 8 bytes, which gives 24 for three rows.
  EXPECT_EQ(headerSize, 40u + 4 * 256);
  EXPECT_EQ(imageSize, 8u * 3);
}

}  // namespace
