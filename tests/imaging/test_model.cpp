// The image model: row sizes, the header NewImage writes, default palettes, resolution, the
// size limits, release and the class's fixed answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DeRaVori.h"
#include "test_pictures.h"
#include "Screen.h"

namespace {

// Compares byte by byte and stops at the first nonzero one; with n of 0 it answers true without
// reading p. The tests also pass whole records through it, so every byte of such a record counts,
// not just the fields in use.
bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

using testpics::MessageOf;

struct Rgb {
  int r, g, b;
};

// Widens the byte channels to int, so a failed comparison prints numbers instead of characters.
// There is no range check: i must lie inside palPalEntry.
Rgb EntryOf(const LOGPALETTE& p, int i) {
  return Rgb{p.palPalEntry[i].peRed, p.palPalEntry[i].peGreen, p.palPalEntry[i].peBlue};
}

// A macro rather than a function, so a failure is reported at the line of the test that used it.
// The do-while makes it one statement, which lets it stand as the body of a for without braces.
// The arguments pal and i are evaluated several times and must have no side effects.
#define EXPECT_ENTRY(pal, i, R, G, B)                                       \
  do {                                                                      \
    const Rgb e_ = EntryOf(pal, i);                                         \
    EXPECT_EQ(e_.r, R) << "entry " << i;                                    \
    EXPECT_EQ(e_.g, G) << "entry " << i;                                    \
    EXPECT_EQ(e_.b, B) << "entry " << i;                                    \
    EXPECT_EQ((pal).palPalEntry[i].peFlags, 0) << "entry " << i;            \
  } while (0)

}  // namespace

// A row is rounded up to whole 32-bit units. For 33 pixels of 1 bit, (33 + 31) / 32 = 2 units, so
// 8 bytes; 32 pixels still fit in 4. The pairs on both sides of such a boundary catch a formula
// that rounds down or adds a unit too many.
TEST(ModelRowBytes, PaddedToFourBytesIn64Bits) {
  struct Case {
    int64_t width;
    int bits;
    int64_t rowBytes;
  } cases[] = {
      {1, 1, 4},   {32, 1, 4},  {33, 1, 8},   {5, 4, 4},     {8, 4, 4},  {9, 4, 8},
      {3, 8, 4},   {4, 8, 4},   {5, 8, 8},    {1, 24, 4},    {3, 24, 12}, {4, 24, 12},
      {1920, 24, 5760},
      // Beyond 32 bits: the product must not wrap.
      {0x7FFFFFFF, 24, ((0x7FFFFFFFLL * 24 + 31) / 32) * 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowBytes(c.width, c.bits), c.rowBytes) << c.width << " x " << c.bits;
}

// CurrentFrame is -1 while no frame is shown, because frame numbers start at 1. ImageToLoad starts
// at 1 for the same reason.
TEST(ModelNewImage, CreateGivesAnEmptyImageWithTheDefaults) {
  TDibGraphic g;
  EXPECT_TRUE(g.IsEmptyImage());
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.Bits, nullptr);
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_EQ(g.GetHeight(), 0);
  EXPECT_EQ(g.XDpi(), 0);
  EXPECT_EQ(g.Converter, nullptr);
  EXPECT_EQ(g.FrameCount(), 0);
  EXPECT_FALSE(g.AnimationTimer->Enabled());
  EXPECT_FALSE(g.LoadAllImages);
  EXPECT_FALSE(g.Animate);
  EXPECT_EQ(g.FrameInterval, 200);
  EXPECT_EQ(g.CurrentFrame, -1);
  EXPECT_EQ(g.ImageToLoad, 1);
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(&g.LogPalette), sizeof g.LogPalette));
  EXPECT_EQ(std::string(g.ClassName()), "TDibGraphic");
}

// A width of 13 leaves padding in every format: the rows are 4, 8, 16 or 40 bytes for 1, 4, 8 or
// 24 bits. A size computed from unpadded rows would therefore fail, for example 7 * 39 instead of
// 7 * 40 = 280 for true colour.
TEST(ModelNewImage, HeaderAndBlockForEveryFormat) {
  struct Case {
    TImageFormat format;
    int bits;
    uint32_t clrUsed;
    bool converter;
  } cases[] = {
      {ifBlackWhite, 1, 2, true}, {ifGray16, 4, 16, true},    {ifGray256, 8, 256, true},
      {ifColor16, 4, 16, true},   {ifColor256, 8, 256, true}, {ifRgb24, 24, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatName(c.format));
    TDibGraphic g;
    g.NewImage(13, 7, c.format, nullptr, 72, 150);
    const BITMAPINFOHEADER& h = g.Header;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 13);
    EXPECT_EQ(h.biHeight, 7);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(g.RowBytes, RowBytes(13, c.bits));
    EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(7 * g.RowBytes));
    // An inch is 0.0254 m, so 72 dpi is 2834.65 pixels per metre and 150 dpi is 5905.51, both
    // rounded up here. The two different values also show a swap of the axes.
    EXPECT_EQ(h.biXPelsPerMeter, 2835);
    EXPECT_EQ(h.biYPelsPerMeter, 5906);
    EXPECT_EQ(h.biClrUsed, c.clrUsed);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(g.ImageFormat, c.format);
    EXPECT_EQ(g.Converter != nullptr, c.converter);
    EXPECT_EQ(g.LogPalette.palNumEntries, c.clrUsed);
    // Without a palette the record stays zero, its version included.
    EXPECT_EQ(g.LogPalette.palVersion, c.format == ifRgb24 ? 0 : 0x300);
    ASSERT_NE(g.Bits, nullptr);
    EXPECT_TRUE(AllZero(g.Bits, h.biSizeImage));
    EXPECT_NE(g.MemoryDC, nullptr);
    ASSERT_NE(g.Canvas, nullptr);
    EXPECT_EQ(g.Canvas->Handle(), g.MemoryDC);
    // The DIB must be selected into the DC that the canvas uses, or drawing on the canvas would
    // not reach the pixels in Bits.
    EXPECT_EQ(g.MemoryDC->selectedBitmap, g.DibHandle);
    EXPECT_FALSE(g.IsEmptyImage());
  }
}

// DibInfo gives a view of the image's own fields, not a copy. Header and ColorTable must therefore
// stay directly next to each other, in this order; a field put between them would shift bmiColors
// away from the table.
TEST(ModelNewImage, HeaderAndColorTableFormOneBitmapInfo) {
  TDibGraphic g;
  g.NewImage(2, 2, ifColor16, nullptr, 0, 0);
  const BITMAPINFO* info = g.DibInfo();
  EXPECT_EQ(reinterpret_cast<const void*>(&info->bmiHeader), &g.Header);
  EXPECT_EQ(reinterpret_cast<const void*>(info->bmiColors), g.ColorTable);
  EXPECT_EQ(info->bmiColors[9].rgbBlue, 255);  // entry 9 is (85, 85, 255)
  EXPECT_EQ(info->bmiColors[9].rgbRed, 85);
}

TEST(ModelNewImage, Color256TableAndZeroPixels) {
  TDibGraphic g;
  g.NewImage(10, 10, ifColor256, nullptr, 0, 0);
  EXPECT_EQ(g.Header.biClrUsed, 256u);
  // Palette entry 1 is (0, 0, 170). RGBQUAD holds blue first, while PALETTEENTRY holds red first,
  // so the channels must be copied by name and not as a block.
  const RGBQUAD& e = g.ColorTable[1];
  EXPECT_EQ(e.rgbBlue, 170);
  EXPECT_EQ(e.rgbGreen, 0);
  EXPECT_EQ(e.rgbRed, 0);
  EXPECT_EQ(e.rgbReserved, 0);
  EXPECT_TRUE(AllZero(g.Bits, g.Header.biSizeImage));
}

// Large pictures take memory that a freed picture of the same size may have used: every new
// one still starts with zero pixels, also when its size differs a little from the one before.
TEST(ModelNewImage, LargePicturesStartZeroAfterEarlierOnesWereFreed) {
  // The sizes are 6,220,800 and 6,156,000 bytes. Going back up to 1920 in the last round matters:
  // clearing only as much as the picture before it used would leave 64,800 old bytes at the end.
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1920, 1080}, std::pair{1900, 1080},
                            std::pair{1920, 1080}}) {
    TDibGraphic g;
    g.NewImage(w, h, ifRgb24, nullptr, 0, 0);
    ASSERT_TRUE(AllZero(g.Bits, g.Header.biSizeImage)) << w << " x " << h;
    // Dirties the whole block before g goes out of scope, so memory handed on without clearing
    // fails the check in the next round.
    std::memset(g.Bits, 0xA5, g.Header.biSizeImage);
  }
}

// The count of the given palette decides biClrUsed, not the 256 entries that the format could
// hold. Colour table entries past the count are zero.
TEST(ModelNewImage, ShortPaletteKeepsItsCount) {
  LOGPALETTE pal{};
  pal.palVersion = 0x123;  // the stored version is always 0x300
  pal.palNumEntries = 2;
  pal.palPalEntry[0] = PALETTEENTRY{10, 20, 30, 0};
  pal.palPalEntry[1] = PALETTEENTRY{40, 50, 60, 0};
  TDibGraphic g;
  g.NewImage(4, 4, ifColor256, &pal, 0, 0);
  EXPECT_EQ(g.Header.biClrUsed, 2u);
  EXPECT_EQ(g.LogPalette.palNumEntries, 2);
  EXPECT_EQ(g.LogPalette.palVersion, 0x300);
  EXPECT_ENTRY(g.LogPalette, 1, 40, 50, 60);
  EXPECT_EQ(g.ColorTable[1].rgbBlue, 60);
  EXPECT_EQ(g.ColorTable[2].rgbBlue, 0);
  EXPECT_EQ(pal.palVersion, 0x123);  // the caller's palette is only read
}

// Source and target of the palette copy are the same record here. NewImage has to take the entries
// before it clears LogPalette, or the second picture would get an empty palette.
TEST(ModelNewImage, OwnLogPaletteSurvivesANewImage) {
  TDibGraphic g;
  LOGPALETTE pal{};
  pal.palNumEntries = 3;
  pal.palPalEntry[2] = PALETTEENTRY{1, 2, 3, 0};
  g.NewImage(4, 4, ifColor256, &pal, 0, 0);
  g.NewImage(8, 2, ifColor256, &g.LogPalette, 0, 0);
  EXPECT_EQ(g.LogPalette.palNumEntries, 3);
  EXPECT_ENTRY(g.LogPalette, 2, 1, 2, 3);
  EXPECT_EQ(g.Header.biClrUsed, 3u);
  EXPECT_EQ(g.ColorTable[2].rgbRed, 1);
}

// Going from a paletted format to true colour is the case where leftovers would show, since the
// new picture fills in no palette, colour table or converter of its own.
TEST(ModelNewImage, ReplacesThePictureEntirely) {
  TDibGraphic g;
  g.NewImage(4, 4, ifColor256, nullptr, 0, 0);
  // Requested before the change, so that the check for a null PaletteCache below has a handle to
  // miss.
  HPALETTE firstPalette = g.PaletteHandle();
  ASSERT_NE(firstPalette, nullptr);
  g.Bits[0] = 7;
  g.NewImage(3, 2, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(g.PaletteCache, nullptr);
  EXPECT_EQ(g.Converter, nullptr);
  EXPECT_EQ(g.Header.biClrUsed, 0u);
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(&g.LogPalette), sizeof g.LogPalette));
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(g.ColorTable), sizeof g.ColorTable));
  EXPECT_TRUE(AllZero(g.Bits, g.Header.biSizeImage));
  // Three pixels take 9 bytes, padded to 12.
  EXPECT_EQ(g.RowBytes, 12);
}

// The failure comes after the old picture is gone: the caller does not get the 4 x 4 image back.
// The valid picture made first is what makes this visible.
TEST(ModelNewImage, InvalidFormatLeavesAnEmptyImage) {
  TDibGraphic g;
  g.NewImage(4, 4, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(MessageOf([&] { g.NewImage(10, 10, static_cast<TImageFormat>(6), nullptr, 0, 0); }),
            "Internal error: Invalid image format");
  EXPECT_TRUE(g.IsEmptyImage());
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_EQ(g.GetHeight(), 0);
  EXPECT_EQ(g.MemoryDC, nullptr);
  EXPECT_EQ(MessageOf([] { BitsPerPixelOf(static_cast<TImageFormat>(6)); }),
            "Internal error: Invalid image format");
}

// Sizes the platform refuses: the image is left empty, nothing is allocated for them.
TEST(ModelNewImage, RefusedSizesLeaveAnEmptyImage) {
  // The cases fail for different reasons: a zero or negative side, a row length that does not fit
  // in 32 bits, or a total that is too large. 65536 x 65536 has rows of 196608 bytes, in total 3 *
  // 2^32, which 32-bit arithmetic would take for an empty block. The last case is one row of 4
  // bytes over the limit.
  struct Case {
    int32_t width, height;
    TImageFormat format;
  } cases[] = {
      {0, 10, ifRgb24},
      {10, 0, ifRgb24},
      {-5, 10, ifColor256},
      {10, -1, ifColor256},
      {0x7FFFFFFF, 1, ifRgb24},        // RowBytes above 2^31 - 1
      {65536, 65536, ifRgb24},         // 12 GiB; wraps to 0 in 32 bits
      {65535, 65535, ifRgb24},         // about 12 GiB
      {1 << 30, 2, ifGray256},         // 2 GiB
      {32, (1 << 28) + 1, ifBlackWhite},  // 1 GiB + 4 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TDibGraphic g;
    // Starts from a paletted picture, so that the null Bits and Converter below show a real
    // release and not just the state of a new object.
    g.NewImage(2, 2, ifColor16, nullptr, 0, 0);
    EXPECT_EQ(MessageOf([&] { g.NewImage(c.width, c.height, c.format, nullptr, 0, 0); }),
              "CreateDibSection failed");
    EXPECT_TRUE(g.IsEmptyImage());
    EXPECT_EQ(g.Bits, nullptr);
    EXPECT_EQ(g.GetWidth(), 0);
    EXPECT_EQ(g.Converter, nullptr);
  }
}

// The accepted side of the limit: 2^28 rows of 4 bytes are 2^30 bytes, and one row more is refused
// in the test above.
TEST(ModelNewImage, BlockOfExactlyOneGibIsGiven) {
  TDibGraphic g;
  g.NewImage(32, 1 << 28, ifBlackWhite, nullptr, 0, 0);
  ASSERT_FALSE(g.IsEmptyImage());
  EXPECT_EQ(g.Header.biSizeImage, 1u << 30);
  // The top row lies last in memory, at byte 1073741820, the final 4 bytes of the block.
  EXPECT_EQ(g.ScanLine(0), g.Bits + (static_cast<int64_t>(1 << 28) - 1) * 4);
  g.ReleaseImage();
}

// Row y starts at (height - 1 - y) * RowBytes. With rows of 16 bytes and a height of 3, row 0 is
// at byte 32, row 1 at 16 and row 2 at 0.
TEST(ModelScanLine, RowsAreBottomUp) {
  TDibGraphic g;
  g.NewImage(5, 3, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(g.ScanLine(0), g.Bits + 2 * g.RowBytes);
  EXPECT_EQ(g.ScanLine(1), g.Bits + g.RowBytes);
  EXPECT_EQ(g.ScanLine(2), g.Bits);
}

// Rounding both ways gives back the original number, even where the stored value is coarse: 1 dpi
// is 39.37, stored as 39, which reads as 0.99 and rounds to 1. 65535 is the largest value the
// 16-bit case field can hold.
TEST(ModelResolution, DotsPerInchRoundTrips) {
  struct Case {
    uint16_t dpi;
    int32_t stored;
  } cases[] = {{72, 2835}, {96, 3780}, {150, 5906}, {300, 11811}, {1, 39}, {65535, 2580118}};
  for (const Case& c : cases) {
    TDibGraphic g;
    g.NewImage(1, 1, ifRgb24, nullptr, c.dpi, c.dpi);
    EXPECT_EQ(g.Header.biXPelsPerMeter, c.stored) << c.dpi;
    EXPECT_EQ(g.Header.biYPelsPerMeter, c.stored) << c.dpi;
    EXPECT_EQ(g.XDpi(), c.dpi);
    EXPECT_EQ(g.YDpi(), c.dpi);
  }
}

// The getters compute from the header at each call, so values that no dpi would produce are
// readable too. 19 * 0.0254 = 0.48 reads as 0 and 20 * 0.0254 = 0.51 as 1; 2834 and 2836 both read
// as 72. Negative values round the same way with their sign kept.
TEST(ModelResolution, StoredValuesReadRounded) {
  struct Case {
    int32_t stored;
    int32_t dpi;
  } cases[] = {{19, 0}, {20, 1}, {60, 2}, {2834, 72}, {2836, 72}, {-2835, -72}, {0, 0}};
  TDibGraphic g;
  g.NewImage(1, 1, ifRgb24, nullptr, 0, 0);
  for (const Case& c : cases) {
    g.Header.biXPelsPerMeter = c.stored;
    g.Header.biYPelsPerMeter = c.stored;
    EXPECT_EQ(g.XDpi(), c.dpi) << c.stored;
    EXPECT_EQ(g.YDpi(), c.dpi) << c.stored;
  }
}

// A zero is replaced for its own axis only, so one call can mix the screen's resolution with a
// given one. The replacement is stored in the header, and 0 never appears there as the result of
// this default.
TEST(ModelResolution, ZeroTakesTheScreens) {
  const int sx = platform::ScreenLogicalDpiX();
  const int sy = platform::ScreenLogicalDpiY();
  TDibGraphic g;
  g.NewImage(1, 1, ifGray256, nullptr, 0, 72);
  EXPECT_EQ(g.Header.biXPelsPerMeter, std::lround(std::nearbyint(sx * kPelsPerMeterPerDpi)));
  EXPECT_EQ(g.XDpi(), sx);
  EXPECT_EQ(g.YDpi(), 72);
  g.NewImage(1, 1, ifGray256, nullptr, 300, 0);
  EXPECT_EQ(g.XDpi(), 300);
  EXPECT_EQ(g.YDpi(), sy);
}

TEST(ModelResolution, SettersStoreRounded) {
  TDibGraphic g;
  // Starts at 1 dpi, stored as 39, so a setter that did nothing would be noticed.
  g.NewImage(1, 1, ifRgb24, nullptr, 1, 1);
  g.SetXDpi(96);
  g.SetYDpi(300);
  EXPECT_EQ(g.Header.biXPelsPerMeter, 3780);
  EXPECT_EQ(g.Header.biYPelsPerMeter, 11811);
}

// DefaultPalette is indexed by format. Sixteen greys in steps of 17 reach exactly 255 at entry 15,
// so the scale runs from black to full white.
TEST(ModelPalettes, BlackWhiteAndGreys) {
  const LOGPALETTE& bw = *DefaultPalette[ifBlackWhite];
  EXPECT_EQ(bw.palVersion, 0x300);
  EXPECT_EQ(bw.palNumEntries, 2);
  EXPECT_ENTRY(bw, 0, 0, 0, 0);
  EXPECT_ENTRY(bw, 1, 255, 255, 255);
  const LOGPALETTE& g16 = *DefaultPalette[ifGray16];
  EXPECT_EQ(g16.palNumEntries, 16);
  for (int i = 0; i < 16; ++i) EXPECT_ENTRY(g16, i, 17 * i, 17 * i, 17 * i);
  const LOGPALETTE& g256 = *DefaultPalette[ifGray256];
  EXPECT_EQ(g256.palNumEntries, 256);
  for (int i = 0; i < 256; ++i) EXPECT_ENTRY(g256, i, i, i, i);
}

TEST(ModelPalettes, TheSixteenCgaColours) {
  // The index works as bits: 1, 2 and 4 put 170 into blue, green and red, and 8 adds 85 to all
  // three. Entry 9 is thus (85, 85, 255). Entry 6 is the exception, with green at 85 instead of
  // 170, so a table built from the bits alone would fail here.
  const int cga[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                          {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                          {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                          {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  const LOGPALETTE& c16 = *DefaultPalette[ifColor16];
  const LOGPALETTE& c256 = *DefaultPalette[ifColor256];
  EXPECT_EQ(c16.palNumEntries, 16);
  EXPECT_EQ(c16.palVersion, 0x300);
  // The 256-colour palette begins with the same sixteen entries, so an index below 16 means the
  // same colour in both formats.
  for (int i = 0; i < 16; ++i) {
    EXPECT_ENTRY(c16, i, cga[i][0], cga[i][1], cga[i][2]);
    EXPECT_ENTRY(c256, i, cga[i][0], cga[i][1], cga[i][2]);
  }
}

// The layout is 16 base colours, 16 greys from entry 16, nine rings of 24 colours from entry 32,
// and black from 32 + 9 * 24 = 248 on. A ring walks six edges of four steps each: blue, magenta,
// red, yellow, green, cyan and back towards blue. The first entry of each ring is checked, which
// pins its lowest and highest level.
TEST(ModelPalettes, TheVgaPalette) {
  const LOGPALETTE& p = *DefaultPalette[ifColor256];
  EXPECT_EQ(p.palNumEntries, 256);
  EXPECT_EQ(p.palVersion, 0x300);
  EXPECT_ENTRY(p, 16, 0, 0, 0);
  EXPECT_ENTRY(p, 21, 69, 69, 69);
  EXPECT_ENTRY(p, 30, 227, 227, 227);
  EXPECT_ENTRY(p, 31, 255, 255, 255);
  EXPECT_ENTRY(p, 32, 0, 0, 255);      // ring 1 (0, 65, 125, 190, 255) begins at blue
  EXPECT_ENTRY(p, 33, 65, 0, 255);
  EXPECT_ENTRY(p, 36, 255, 0, 255);
  EXPECT_ENTRY(p, 40, 255, 0, 0);
  EXPECT_ENTRY(p, 44, 255, 255, 0);
  EXPECT_ENTRY(p, 48, 0, 255, 0);
  EXPECT_ENTRY(p, 52, 0, 255, 255);
  EXPECT_ENTRY(p, 55, 0, 65, 255);     // last of ring 1
  EXPECT_ENTRY(p, 56, 125, 125, 255);
  EXPECT_ENTRY(p, 80, 182, 182, 255);
  EXPECT_ENTRY(p, 104, 0, 0, 113);
  EXPECT_ENTRY(p, 128, 56, 56, 113);
  EXPECT_ENTRY(p, 152, 81, 81, 113);
  EXPECT_ENTRY(p, 176, 0, 0, 65);
  EXPECT_ENTRY(p, 200, 32, 32, 65);
  EXPECT_ENTRY(p, 224, 44, 44, 65);
  EXPECT_ENTRY(p, 229, 65, 44, 60);    // ring 9 (44, 48, 52, 60, 65) at (hi, lo, c)
  EXPECT_ENTRY(p, 247, 44, 48, 65);    // last of ring 9: (lo, a, hi)
  for (int i = 248; i < 256; ++i) EXPECT_ENTRY(p, i, 0, 0, 0);
}

TEST(ModelPalettes, MakersFillAGivenRecord) {
  LOGPALETTE p;
  // Filled with a nonzero pattern, so a field that the maker forgets to write does not pass as
  // zero.
  std::memset(&p, 0xAB, sizeof p);
  MakeGray16Palette(p);
  EXPECT_EQ(p.palVersion, 0x300);
  EXPECT_EQ(p.palNumEntries, 16);
  EXPECT_ENTRY(p, 15, 255, 255, 255);
  // A header of 4 bytes plus 4 for each entry: 4 + 16 * 4 = 68.
  EXPECT_EQ(LogPaletteSize(16), 68);
  EXPECT_EQ(LogPaletteSize(256), 1028);
}

// The handle is kept and given out again, so repeated requests do not create new ones. NewImage
// and ReleaseImage reset that cache, so a handle should not be held across them.
TEST(ModelPaletteHandle, NoneForTrueColourSameOnEveryRequest) {
  TDibGraphic g;
  g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(g.PaletteHandle(), nullptr);
  g.NewImage(2, 2, ifGray16, nullptr, 0, 0);
  HPALETTE h = g.PaletteHandle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g.PaletteHandle(), h);
  EXPECT_EQ(h->palette.palNumEntries, 16);
  EXPECT_EQ(h->palette.palPalEntry[15].peRed, 255);
  EXPECT_EQ(g.LogPaletteOf(), &g.LogPalette);
}

// After a release, LogPalette still has its 16 entries while ColorTable is zero, so the two no
// longer agree. RowBytes keeps its value too, so neither it nor ImageFormat tells whether there is
// a picture; IsEmptyImage does.
TEST(ModelRelease, LeavesFormatAndPaletteClearsTheRest) {
  TDibGraphic g;
  g.NewImage(3, 3, ifColor16, nullptr, 72, 72);
  g.PaletteHandle();
  g.ReleaseImage();
  EXPECT_TRUE(g.IsEmptyImage());
  EXPECT_EQ(g.ImageFormat, ifColor16);
  EXPECT_EQ(g.RowBytes, 4);
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_EQ(g.GetHeight(), 0);
  EXPECT_EQ(g.XDpi(), 0);
  EXPECT_EQ(g.YDpi(), 0);
  EXPECT_EQ(g.Bits, nullptr);
  EXPECT_EQ(g.MemoryDC, nullptr);
  EXPECT_EQ(g.PaletteCache, nullptr);
  EXPECT_EQ(g.Canvas, nullptr);
  EXPECT_EQ(g.Converter, nullptr);
  EXPECT_EQ(g.LogPalette.palNumEntries, 16);
  EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(g.ColorTable), sizeof g.ColorTable));
  g.ReleaseImage();  // releasing an empty image changes nothing
  EXPECT_TRUE(g.IsEmptyImage());
}

// The way back from a bit count loses information: ifGray16 has 4 bits, but 4 bits answer
// ifColor16, and 8 bits answer ifColor256. An unknown format gets an empty name, while an unknown
// bit count raises an error.
TEST(ModelFormats, NamesAndBitCounts) {
  EXPECT_EQ(ImageFormatName(ifBlackWhite), "Black and white");
  EXPECT_EQ(ImageFormatName(ifGray16), "16 shades of gray");
  EXPECT_EQ(ImageFormatName(ifGray256), "256 shades of gray");
  EXPECT_EQ(ImageFormatName(ifColor16), "16 color");
  EXPECT_EQ(ImageFormatName(ifColor256), "256 color");
  EXPECT_EQ(ImageFormatName(ifRgb24), "True color");
  EXPECT_EQ(ImageFormatName(static_cast<TImageFormat>(6)), "");
  EXPECT_EQ(ImageFormatOfBitCount(1), ifBlackWhite);
  EXPECT_EQ(ImageFormatOfBitCount(4), ifColor16);
  EXPECT_EQ(ImageFormatOfBitCount(8), ifColor256);
  EXPECT_EQ(ImageFormatOfBitCount(24), ifRgb24);
  for (uint16_t bad : {0, 2, 16, 32})
    EXPECT_EQ(MessageOf([&] { ImageFormatOfBitCount(bad); }), "Unsupported bit count") << bad;
  EXPECT_EQ(BitsPerPixelOf(ifGray16), 4);
  EXPECT_EQ(BitsPerPixelOf(ifColor256), 8);
}

// The setters raise an error instead of resizing, and the size before the call stays in force.
TEST(ModelDimensions, OnlyNewImageSetsThem) {
  TDibGraphic g;
  g.NewImage(3, 4, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(MessageOf([&] { g.SetWidth(10); }),
            "Dimensions must be change with the NewImage method");
  EXPECT_EQ(MessageOf([&] { g.SetHeight(10); }),
            "Dimensions must be change with the NewImage method");
  EXPECT_EQ(g.Width(), 3);
  EXPECT_EQ(g.Height(), 4);
}

// The base class has no file format of its own: it reports one image whatever the stream holds,
// and reading leaves both the stream position and the image alone. Appending is refused with the
// name of the class in the message.
TEST(ModelStreams, PlainImageWritesAndReadsNothing) {
  TDibGraphic g;
  g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
  TMemoryStream s;
  g.WriteToStream(s);
  EXPECT_EQ(s.Size(), 0);
  const uint8_t bytes[] = {1, 2, 3, 4};
  TMemoryStream in(bytes, sizeof bytes);
  TDibGraphic h;
  h.ReadFromStream(in);
  EXPECT_EQ(in.Position(), 0);
  EXPECT_TRUE(h.IsEmptyImage());
  EXPECT_EQ(h.ImageCount(in), 1);
  EXPECT_EQ(MessageOf([&] { h.AppendToStream(s); }),
            "The TDibGraphic format does not support multiple images");
}
