// The in-memory bitmap: strides, creation limits, every pixel format through bitmapGetPixel,
// bitmapSetPixel and the nearest palette entry.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Creates small bitmaps and palettes and compares strides, pixel colours and raw bytes with values
// worked out by hand. Most pixel tests build their picture with MakeBitmap, which gives formats 0
// to 2 a palette, then read or write single pixels and free the picture. Formats 0 to 2 pack two
// palette indices into a byte, while 3 to 7 are addressed in whole bytes. Colours are listed as
// blue, green, red, alpha.
TEST(Bitmap, Stride) {
  struct Case {
    int format, width, stride;
  };
  // Rows are padded to a multiple of four bytes. Nine pixels of format 1 need 4.5 bytes, so 5,
  // padded to 8; three of format 3 need 6, also padded to 8.
  for (const Case& c : {Case{0, 5, 4}, Case{1, 9, 8}, Case{2, 1, 4}, Case{1, 8, 4}, Case{3, 3, 8}, Case{4, 2, 4},
                        Case{6, 1, 4}, Case{7, 3, 12}, Case{3, 0, 0}}) {
    Bitmap* b = nullptr;
    ASSERT_TRUE(bitmapCreate(&b, c.format, c.width, 2));
    EXPECT_EQ(b->stride, c.stride) << c.format << " x " << c.width;
    EXPECT_EQ(b->palette, nullptr);
    bitmapFree(b);
  }
}

// One zero dimension is enough: creation still succeeds, but pixels stays null.
TEST(Bitmap, EmptyPicturesHaveNoPixelBuffer) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    Bitmap* b = nullptr;
    ASSERT_TRUE(bitmapCreate(&b, 3, w, h));
    EXPECT_EQ(b->pixels, nullptr);
    bitmapFree(b);
  }
}

TEST(Bitmap, RefusesBuffersBeyondThirtyTwoBits) {
  // Starting from a non-null pointer shows that a refused creation sets it to null.
  Bitmap* b = reinterpret_cast<Bitmap*>(1);
  EXPECT_FALSE(bitmapCreate(&b, 6, 65535, 65535));  // 17 GB
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(bitmapCreate(&b, 3, 65535, 65535));  // 8.6 GB
}

// The bytes are in file order, low byte first: for format 4, {0x1F, 0x7C} is 0x7C1F, which has
// blue and red full and the top bit, alpha, clear.
struct PixelCase {
  int format;
  Bytes bytes;  // pixel 0's bytes
  Color want;
};

// Narrow channels are shifted up without filling the low bits, so a full five-bit channel reads
// 0xF8 and not 0xFF. Format 6 is expected to read as opaque black whatever its bytes, and format 7
// to give the low nibble of its first byte as blue.
TEST(Bitmap, GetPixelOfEveryFormat) {
  const PixelCase cases[] = {
      {3, {0xFF, 0xFF}, {0xF8, 0xFC, 0xF8, 0xFF}},
      {3, {0x00, 0xF8}, {0x00, 0x00, 0xF8, 0xFF}},
      {3, {0xE0, 0x07}, {0x00, 0xFC, 0x00, 0xFF}},
      {3, {0x1F, 0x00}, {0xF8, 0x00, 0x00, 0xFF}},
      {4, {0xFF, 0x7F}, {0xF8, 0xF8, 0xF8, 0x00}},
      {4, {0x00, 0x80}, {0x00, 0x00, 0x00, 0xFF}},
      {4, {0x1F, 0x7C}, {0xF8, 0x00, 0xF8, 0x00}},
      {5, {0xF0, 0xF0}, {0x00, 0xF0, 0x00, 0xF0}},
      {5, {0x21, 0x43}, {0x10, 0x20, 0x30, 0x40}},
      {6, {0x12, 0x34, 0x56, 0x78}, {0x00, 0x00, 0x00, 0xFF}},
      {7, {0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0x00, 0x00, 0x00}},
      {7, {0x35, 0x00, 0x00, 0x00}, {0x05, 0x00, 0x00, 0x00}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.format);
    // Pixel 1 of row 1 holds the bytes, so that the row and column arithmetic is exercised.
    Bitmap* b = MakeBitmap(c.format, 2, 2, Bytes(64, 0));
    int bytes = bitmapBitsPerPixel(c.format) / 8;
    // For a 16-bit format the stride is 4, so the bytes land at offset 4 + 2 = 6.
    std::copy(c.bytes.begin(), c.bytes.end(), b->pixels + b->stride + bytes);
    EXPECT_EQ(bitmapGetPixel(b, 1, 1), c.want);
    bitmapFree(b);
  }
}

// Three pixels fill one and a half bytes, so the F in 0x3F lies beyond the row. Row 1 starts at
// byte 4, where 0xAB gives index 10 for its first pixel.
TEST(Bitmap, FourBitFormatsReadNibblesThroughThePalette) {
  for (int format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    Bitmap* b = MakeBitmap(format, 3, 2, {0x12, 0x3F, 0, 0, 0xAB, 0xC0, 0, 0});
    ASSERT_EQ(b->stride, 4);
    EXPECT_EQ(bitmapGetPixel(b, 0, 0), b->palette->entries[1]);  // high nibble of byte 0
    EXPECT_EQ(bitmapGetPixel(b, 1, 0), b->palette->entries[2]);  // its low nibble
    EXPECT_EQ(bitmapGetPixel(b, 2, 0), b->palette->entries[3]);  // high nibble of byte 1
    EXPECT_EQ(bitmapGetPixel(b, 0, 1), b->palette->entries[10]);
    EXPECT_EQ(bitmapGetPixel(b, 2, 1), b->palette->entries[12]);
    EXPECT_EQ(paletteGetEntry(b->palette, 12), b->palette->entries[12]);
    bitmapFree(b);
  }
}

TEST(Bitmap, SetPixelIsTheInverseForSixteenBitFormats) {
  for (int format : {3, 4, 5}) {
    Bitmap* b = MakeBitmap(format, 4, 1);
    // The odd step varies the low bits too while sampling 9,363 of the 65,536 values.
    for (uint32_t v = 0; v < 0x10000; v += 7) {
      b->pixels[0] = uint8_t(v);
      b->pixels[1] = uint8_t(v >> 8);
      Color c = bitmapGetPixel(b, 0, 0);
      bitmapSetPixel(b, c, 3, 0);
      ASSERT_EQ(bitmapGetPixel(b, 3, 0), c) << format << " " << v;
      // Format 3 is held to the same colour only; formats 4 and 5 must also give back the same
      // bits, in bytes 6 and 7 for pixel 3.
      if (format != 3) {
        ASSERT_EQ(b->pixels[6] | b->pixels[7] << 8, int(v));
      }
    }
    bitmapFree(b);
  }
}

TEST(Bitmap, SetPixelOfFourBitFormatsStoresTheNearestEntry) {
  Bitmap* b = MakeBitmap(1, 3, 1, {0x00, 0x00});
  Color wanted = b->palette->entries[9];
  // Two steps of red are less than the distance to another entry, so index 9 must still win.
  wanted.red = uint8_t(wanted.red + 2);
  bitmapSetPixel(b, wanted, 1, 0);
  bitmapSetPixel(b, b->palette->entries[15], 2, 0);
  // Pixel 1 is the low nibble of byte 0 and pixel 2 the high nibble of byte 1; the neighbouring
  // nibbles must stay zero.
  EXPECT_EQ(b->pixels[0], 0x09);
  EXPECT_EQ(b->pixels[1], 0xF0);
  bitmapFree(b);
}

TEST(Palette, FindNearestTakesTheLowestIndexOnATie) {
  Palette* p = nullptr;
  ASSERT_TRUE(paletteCreate(&p));
  for (int i = 0; i < 16; ++i) paletteSetEntry(p, i, Color{uint8_t(i * 10), 0, 0, 0});
  EXPECT_EQ(paletteFindNearest(p, Color{44, 0, 0, 0}), 4);
  EXPECT_EQ(paletteFindNearest(p, Color{45, 0, 0, 0}), 4);  // 40 and 50 are as near
  EXPECT_EQ(paletteFindNearest(p, Color{46, 0, 0, 0}), 5);
  paletteSetEntry(p, 7, Color{0, 0, 0, 0});                 // a copy of entry 0
  // Entries 0 and 7 are equally far from this colour, so the lower index is expected.
  EXPECT_EQ(paletteFindNearest(p, Color{0, 0, 0, 1}), 0);
  EXPECT_EQ(paletteFindNearest(p, Color{255, 255, 255, 255}), 15);
  paletteFree(p);
}

}  // namespace
}  // namespace qsh2tga::testing
