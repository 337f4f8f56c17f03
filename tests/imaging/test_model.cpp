// The image model: sizes, header, palettes, resolution, release.
#include <gtest/gtest.h>

#include "DeRaVori.h"

TEST(ModelNewImage, EmptyAfterCreate) {
  TDibGraphic g;
  EXPECT_TRUE(g.IsEmptyImage());
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_EQ(g.CurrentFrame, -1);
  EXPECT_EQ(g.ImageToLoad, 1);
  EXPECT_EQ(g.FrameInterval, 200);
}

TEST(ModelNewImage, Color256DefaultPalette) {
  TDibGraphic g;
  g.NewImage(10, 10, ifColor256, nullptr, 0, 0);
  EXPECT_EQ(g.Header.biClrUsed, 256u);
  EXPECT_EQ(g.ColorTable[1].rgbBlue, 170);
  EXPECT_EQ(g.ColorTable[1].rgbRed, 0);
}
