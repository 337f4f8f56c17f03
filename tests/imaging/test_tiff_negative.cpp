// The image library's negative transform, as the TIFF reader uses it for min-is-white data.
#include <gtest/gtest.h>

#include "NegativeTransform.h"
#include "test_tiff_util.h"

using namespace tifftest;

TEST(TiffNegative, InvertsEveryByteOfEveryRowPaletteUntouched) {
  for (TImageFormat format : {ifBlackWhite, ifGray16, ifGray256, ifRgb24}) {
    SCOPED_TRACE(ImageFormatName(format));
    TDibGraphic g;
    g.NewImage(5, 3, format, nullptr, 0, 0);
    FillPattern(g);
    g.ScanLine(1)[g.RowBytes - 1] = 0x0F;  // a padding byte is inverted too
    // Counts whole rows with their padding: 5 pixels of 24 bits are 15 bytes, padded to 16 in a
    // DIB.
    const size_t size = size_t(g.RowBytes) * 3;
    const std::vector<uint8_t> before(g.Bits, g.Bits + size);
    const LOGPALETTE palette = g.LogPalette;
    TNegativeTransform().Apply(g);
    // The cast is needed because ~ works on int: ~0x0F is -16, and its low byte is 0xF0.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(g.Bits[i], uint8_t(~before[i])) << i;
    EXPECT_EQ(std::memcmp(&palette, &g.LogPalette, sizeof palette), 0);
  }
}

TEST(TiffNegative, ColourPalettesAreInvertedInstead) {
  TDibGraphic g;
  g.NewImage(4, 2, ifColor16, nullptr, 0, 0);
  FillPattern(g);
  // Asking for the handle now means one with the old colours may exist; the last palette check
  // would then catch it if it outlived the transform.
  g.PaletteHandle();
  const std::vector<uint32_t> indexes = PixelValues(g);
  TNegativeTransform().Apply(g);
  EXPECT_EQ(PixelValues(g), indexes);
  EXPECT_EQ(g.LogPalette.palPalEntry[4].peRed, 255 - 170);  // (170, 0, 0) becomes (85, 255, 255)
  EXPECT_EQ(g.LogPalette.palPalEntry[4].peGreen, 255);
  // The colour table is a second copy of the palette and has to change with it.
  EXPECT_EQ(g.ColorTable[4].rgbRed, 85);
  EXPECT_EQ(g.ColorTable[4].rgbBlue, 255);
  // Colours written afterwards match the new palette.
  g.SetPixels(0, 0, MakeRgb(85, 255, 255));
  EXPECT_EQ(g.PaletteIndex(0, 0), 4);
  ASSERT_NE(g.PaletteHandle(), nullptr);
  EXPECT_EQ(g.PaletteHandle()->palette.palPalEntry[4].peRed, 85);

  TDibGraphic empty;
  // A graphic without a picture passes through and stays empty.
  TNegativeTransform().Apply(empty);
  EXPECT_TRUE(empty.IsEmptyImage());
}
