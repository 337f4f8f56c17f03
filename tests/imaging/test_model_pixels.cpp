// Pixel access: the eight routines on row addresses, Pixels and PaletteIndex through the
// image, nearest-colour matching with its tie rule and its cache.
#include <gtest/gtest.h>

#include <cstring>

#include "DeRaVori.h"
#include "test_pictures.h"

namespace {

using testpics::MessageOf;

}  // namespace

// Pixel x is in byte x / 8 under the mask 0x80 >> (x % 8). Pixel 9 is 0x40 in byte 1, and pixel 15
// adds 0x01 there, giving 0x41.
TEST(ModelPixelRoutines, OneBitMostSignificantFirst) {
  uint8_t row[4] = {};
  Set1BitPixel(row, 0, 1);
  EXPECT_EQ(row[0], 0x80);
  Set1BitPixel(row, 9, 1);
  EXPECT_EQ(row[1], 0x40);
  Set1BitPixel(row, 15, 200);  // any value above 0 sets the bit
  EXPECT_EQ(row[1], 0x41);
  EXPECT_EQ(Get1BitPixel(row, 0), 1u);
  EXPECT_EQ(Get1BitPixel(row, 1), 0u);
  EXPECT_EQ(Get1BitPixel(row, 9), 1u);
  // Clearing must touch one bit only; byte 1 keeps its 0x41.
  Set1BitPixel(row, 0, 0);
  EXPECT_EQ(row[0], 0x00);
  EXPECT_EQ(row[1], 0x41);
}

// Two pixels share a byte, the even one in the high half. A write has to keep the other half,
// which is why pixel 0 is written again after pixel 1. Pixel 3 is the low half of byte 1.
TEST(ModelPixelRoutines, FourBitHighNibbleFirst) {
  uint8_t row[4] = {};
  Set4BitPixel(row, 0, 0x0A);
  Set4BitPixel(row, 1, 0x05);
  EXPECT_EQ(row[0], 0xA5);
  Set4BitPixel(row, 0, 0x03);  // the other nibble is kept
  EXPECT_EQ(row[0], 0x35);
  Set4BitPixel(row, 3, 0x0F);
  EXPECT_EQ(row[1], 0x0F);
  EXPECT_EQ(Get4BitPixel(row, 0), 0x3u);
  EXPECT_EQ(Get4BitPixel(row, 1), 0x5u);
  EXPECT_EQ(Get4BitPixel(row, 2), 0x0u);
  EXPECT_EQ(Get4BitPixel(row, 3), 0xFu);
}

TEST(ModelPixelRoutines, EightBitAndTrueColour) {
  uint8_t row[12] = {};
  Set8BitPixel(row, 2, 0x1FE);  // the low 8 bits
  EXPECT_EQ(row[2], 0xFE);
  EXPECT_EQ(Get8BitPixel(row, 2), 0xFEu);

  std::memset(row, 0, sizeof row);
  // Pixel 1 takes bytes 3 to 5, stored blue first although red is the highest part of the colour
  // value. Bytes 2 and 6 are its neighbours and must stay zero.
  Set24BitPixel(row, 1, MakeRgb(17, 34, 51));
  EXPECT_EQ(row[3], 51);
  EXPECT_EQ(row[4], 34);
  EXPECT_EQ(row[5], 17);
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(row[6], 0);
  EXPECT_EQ(Get24BitPixel(row, 1), MakeRgb(17, 34, 51));
  Set24BitPixel(row, 1, 0xFF000000u | MakeRgb(17, 34, 51));  // the top byte is ignored
  EXPECT_EQ(row[3], 51);
  EXPECT_EQ(row[4], 34);
  EXPECT_EQ(row[5], 17);
  EXPECT_EQ(row[6], 0);
}

// The swap works on whole groups of three bytes. Of 7 bytes it changes two groups and leaves the
// seventh; a count of 2 has no whole group and changes nothing.
TEST(ModelPixelRoutines, MakeRgbAndSwapRedBlue) {
  EXPECT_EQ(MakeRgb(1, 2, 3), 1u * 65536 + 2 * 256 + 3);
  uint8_t b[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  SwapRedBlue(b, 7);
  const uint8_t want[8] = {2, 1, 0, 5, 4, 3, 6, 7};
  EXPECT_EQ(std::memcmp(b, want, 8), 0);
  SwapRedBlue(b, 2);  // no whole group
  EXPECT_EQ(std::memcmp(b, want, 8), 0);
}

// NewImage picks the two routines from the format, so pixel access needs no further test of the
// depth. Formats with the same depth share routines, whether grey or coloured.
TEST(ModelPixels, EachFormatGetsItsRoutines) {
  struct Case {
    TImageFormat format;
    TGetPixelRoutine get;
    TSetPixelRoutine set;
  } cases[] = {
      {ifBlackWhite, Get1BitPixel, Set1BitPixel}, {ifGray16, Get4BitPixel, Set4BitPixel},
      {ifColor16, Get4BitPixel, Set4BitPixel},    {ifGray256, Get8BitPixel, Set8BitPixel},
      {ifColor256, Get8BitPixel, Set8BitPixel},   {ifRgb24, Get24BitPixel, Set24BitPixel},
  };
  for (const Case& c : cases) {
    TDibGraphic g;
    g.NewImage(3, 3, c.format, nullptr, 0, 0);
    EXPECT_EQ(g.GetPixelRoutine, c.get) << ImageFormatName(c.format);
    EXPECT_EQ(g.SetPixelRoutine, c.set) << ImageFormatName(c.format);
  }
}

// Rows are 12 bytes, so pixel (1, 0) of this two-row image begins at byte 12 + 3 = 15 of the
// block.
TEST(ModelPixels, TrueColourRowsCountFromTheTop) {
  TDibGraphic g;
  g.NewImage(3, 2, ifRgb24, nullptr, 0, 0);
  g.SetPixels(1, 0, MakeRgb(17, 34, 51));
  // Row 0 is the top row: the second row in memory.
  EXPECT_EQ(g.Bits[g.RowBytes + 3], 51);
  EXPECT_EQ(g.Bits[g.RowBytes + 4], 34);
  EXPECT_EQ(g.Bits[g.RowBytes + 5], 17);
  EXPECT_EQ(g.Pixels(1, 0), MakeRgb(17, 34, 51));
  EXPECT_EQ(g.Pixels(1, 1), 0u);
  g.SetPixels(2, 1, 0xAB000000u | MakeRgb(1, 2, 3));
  EXPECT_EQ(g.Pixels(2, 1), MakeRgb(1, 2, 3));
}

// Nearest means the smallest sum of squared channel differences. (85, 0, 0) is 85 * 85 = 7225 from
// both entry 0 and entry 4. For (255, 128, 128), entry 12 is at 2 * 43 * 43 = 3698, well ahead of
// grey entry 7 at 10753.
TEST(ModelPixels, PalettedWritesStoreTheNearestIndex) {
  struct Case {
    uint32_t colour;
    uint8_t index;
  } cases[] = {
      {MakeRgb(255, 0, 0), 4},      // (170, 0, 0) at squared distance 7225
      {MakeRgb(170, 0, 0), 4},      // exact
      {MakeRgb(85, 0, 0), 0},       // as near to 0 as to 4: the lower index
      {MakeRgb(255, 128, 128), 12}, // (255, 85, 85)
      {MakeRgb(255, 255, 255), 15},
      {MakeRgb(0, 0, 171), 1},
  };
  TDibGraphic g;
  g.NewImage(4, 1, ifColor16, nullptr, 0, 0);
  for (const Case& c : cases) {
    g.SetPixels(1, 0, c.colour);
    EXPECT_EQ(g.PaletteIndex(1, 0), c.index) << std::hex << c.colour;
    // Pixel 0 shares its byte with pixel 1, so every write must leave it as it was.
    EXPECT_EQ(g.PaletteIndex(0, 0), 0);
  }
  // Writing to a paletted image can lose colour: what reads back is the palette entry, not the
  // value written.
  g.SetPixels(0, 0, MakeRgb(255, 128, 128));
  EXPECT_EQ(g.Pixels(0, 0), MakeRgb(255, 85, 85));
}

// Nine pixels of 1 bit reach into a second byte, so pixel 8 is its top bit, 0x80.
TEST(ModelPixels, IndexesAndColoursOfPalettedFormats) {
  TDibGraphic g;
  g.NewImage(9, 2, ifBlackWhite, nullptr, 0, 0);
  g.SetPaletteIndex(0, 1, 1);
  g.SetPaletteIndex(9 - 1, 1, 3);  // 3: low bits, any value above 0 sets the bit
  EXPECT_EQ(g.ScanLine(1)[0], 0x80);
  EXPECT_EQ(g.ScanLine(1)[1], 0x80);
  EXPECT_EQ(g.Pixels(0, 1), MakeRgb(255, 255, 255));
  EXPECT_EQ(g.Pixels(1, 1), 0u);
  g.SetPixels(3, 0, MakeRgb(200, 200, 200));
  EXPECT_EQ(g.PaletteIndex(3, 0), 1);

  g.NewImage(4, 1, ifGray256, nullptr, 0, 0);
  g.SetPaletteIndex(2, 0, 0x180);  // its low 8 bits
  EXPECT_EQ(g.PaletteIndex(2, 0), 0x80);
  EXPECT_EQ(g.Pixels(2, 0), MakeRgb(128, 128, 128));
  // The nearest grey is 20, at 100 + 0 + 100 = 200; 19 and 21 are both at 203.
  g.SetPixels(1, 0, MakeRgb(10, 20, 30));
  EXPECT_EQ(g.PaletteIndex(1, 0), 20);
}

// An 8-bit pixel can hold an index that the palette does not define. Storing it is allowed, and
// only reading its colour falls back to black.
TEST(ModelPixels, IndexBeyondThePaletteReadsBlack) {
  LOGPALETTE pal{};
  pal.palNumEntries = 2;
  pal.palPalEntry[0] = PALETTEENTRY{9, 9, 9, 0};
  pal.palPalEntry[1] = PALETTEENTRY{200, 100, 50, 0};
  TDibGraphic g;
  g.NewImage(4, 1, ifColor256, &pal, 0, 0);
  g.SetPaletteIndex(0, 0, 1);
  g.SetPaletteIndex(1, 0, 5);
  EXPECT_EQ(g.Pixels(0, 0), MakeRgb(200, 100, 50));
  EXPECT_EQ(g.Pixels(1, 0), 0u);
  // Matching only looks at the palette's own entries.
  g.SetPixels(2, 0, MakeRgb(0, 0, 0));
  // Entry 0 is (9, 9, 9), not black, yet it wins. A search through the unused zero entries would
  // have found an exact black at index 2.
  EXPECT_EQ(g.PaletteIndex(2, 0), 0);
}

// Index access raises an error for true colour in both directions, while colour access works
// without a palette.
TEST(ModelPixels, PaletteIndexNeedsAPalette) {
  TDibGraphic g;
  g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
  EXPECT_EQ(MessageOf([&] { g.PaletteIndex(0, 0); }), "The image does not have a palette");
  EXPECT_EQ(MessageOf([&] { g.SetPaletteIndex(0, 0, 1); }), "The image does not have a palette");
  EXPECT_NO_THROW(g.SetPixels(0, 0, 5));
  EXPECT_EQ(g.Pixels(0, 0), 5u);
}

// The converter reads the palette at every search, so a changed palette shows which answers
// came from the cache.
TEST(ModelConverter, RepeatedColoursComeFromTheCache) {
  LOGPALETTE pal{};
  pal.palNumEntries = 2;
  pal.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  pal.palPalEntry[1] = PALETTEENTRY{255, 255, 255, 0};
  // The converter keeps the pointer and not a copy, so pal must outlive it.
  TRgbToPaletteConverter c(&pal);
  const uint32_t grey = MakeRgb(100, 100, 100);
  EXPECT_EQ(c.NearestIndex(grey), 0);
  pal.palPalEntry[1] = PALETTEENTRY{100, 100, 100, 0};
  EXPECT_EQ(c.NearestIndex(grey), 0);  // cached: no second search
  const uint32_t other = MakeRgb(101, 100, 100);
  EXPECT_EQ(c.NearestIndex(other), 1);  // a new colour is searched against the new palette
}

// The cache has 1020 slots, chosen by the colour modulo 1020, and each holds one colour. A
// collision costs only a new search and must never return the other colour's index.
TEST(ModelConverter, CollidingColoursReplaceEachOther) {
  LOGPALETTE pal{};
  pal.palNumEntries = 2;
  pal.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  pal.palPalEntry[1] = PALETTEENTRY{255, 255, 255, 0};
  TRgbToPaletteConverter c(&pal);
  const uint32_t a = MakeRgb(0, 0, 10);  // 10 mod 1020
  // 10 + 7140 = 7150, which is the colour (0, 27, 238).
  const uint32_t b = a + 1020 * 7;       // the same slot
  ASSERT_EQ(a % 1020, b % 1020);
  EXPECT_EQ(c.NearestIndex(a), 0);
  pal.palPalEntry[1] = PALETTEENTRY{0, 0, 10, 0};  // now entry 1 is exact for a
  EXPECT_EQ(c.NearestIndex(a), 0);                      // still the cached answer
  c.NearestIndex(b);                                    // takes the slot
  EXPECT_EQ(c.NearestIndex(a), 1);                      // searched again
}

// A later entry has to be strictly nearer to replace an earlier one, so equal distances keep the
// lowest index. The 0 given for an empty palette is not a valid entry.
TEST(ModelConverter, TiesGoToTheLowestIndexAndEmptyPalettesAnswerZero) {
  LOGPALETTE pal{};
  pal.palNumEntries = 3;
  pal.palPalEntry[0] = PALETTEENTRY{10, 0, 0, 0};
  pal.palPalEntry[1] = PALETTEENTRY{0, 10, 0, 0};
  pal.palPalEntry[2] = PALETTEENTRY{0, 0, 0, 0};
  TRgbToPaletteConverter c(&pal);
  EXPECT_EQ(c.NearestIndex(MakeRgb(5, 5, 0)), 0);  // all three at squared distance 50
  EXPECT_EQ(c.NearestIndex(MakeRgb(0, 0, 0)), 2);
  EXPECT_EQ(c.NearestIndex(MakeRgb(9, 1, 0)), 0);
  LOGPALETTE empty{};
  TRgbToPaletteConverter e(&empty);
  EXPECT_EQ(e.NearestIndex(MakeRgb(1, 2, 3)), 0);
}

// A slot must be compared by the full value. If the lookup compared only the slot or the low 24
// bits, the second call would return the 0 stored for colour.
TEST(ModelConverter, TheCacheKeysAllThirtyTwoBits) {
  LOGPALETTE pal{};
  pal.palNumEntries = 2;
  pal.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  pal.palPalEntry[1] = PALETTEENTRY{255, 255, 255, 0};
  TRgbToPaletteConverter c(&pal);
  const uint32_t colour = MakeRgb(20, 20, 20);
  const uint32_t withTop = 0xFF000000u | colour;  // the same slot: 0xFF000000 is 0 mod 1020
  ASSERT_EQ(colour % 1020, withTop % 1020);
  EXPECT_EQ(c.NearestIndex(colour), 0);
  pal.palPalEntry[1] = PALETTEENTRY{20, 20, 20, 0};
  EXPECT_EQ(c.NearestIndex(withTop), 1);  // not the cached answer for colour
}

// Both pictures have the same format and the same colour is written to both, so a cache kept from
// the first would answer 7. With entry i holding the grey 255 - i, the right index is 255 - 7 =
// 248.
TEST(ModelConverter, NewImageMakesAFreshConverter) {
  TDibGraphic g;
  g.NewImage(2, 1, ifGray256, nullptr, 0, 0);
  g.SetPixels(0, 0, MakeRgb(7, 7, 7));
  EXPECT_EQ(g.PaletteIndex(0, 0), 7);
  LOGPALETTE inverted{};
  inverted.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(255 - i);
    inverted.palPalEntry[i] = PALETTEENTRY{v, v, v, 0};
  }
  g.NewImage(2, 1, ifGray256, &inverted, 0, 0);
  g.SetPixels(0, 0, MakeRgb(7, 7, 7));
  EXPECT_EQ(g.PaletteIndex(0, 0), 248);
}
