// TBitmapGraphic: its writer (sizes, offsets, colour tables), every format written and read
// back, the 1-bit palette kept in file order, resolutions from offsets 38 and 42, a bitmap
// inside a larger stream, the platform fallback for what the codec refuses, and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "VeDezIv.h"
#include "test_bmp_files.h"

namespace {

using bmptest::BmpSpec;
using bmptest::Bytes;
using bmptest::MakeBmp;

// Writes the graphic to a new stream and checks that the position ends at the stream's end, so
// that something appended afterwards would not overwrite the picture.
Bytes Save(TDibGraphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  return s.Bytes();
}

void Load(TDibGraphic& g, const Bytes& file) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  g.ReadFromStream(s);
}

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Turns the outcome into text, so a missing exception shows up as a readable mismatch. Exceptions
// not derived from platform::Exception pass through and fail the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return "no exception";
}

void Fill(TDibGraphic& g) {
  for (int y = 0; y < g.Height(); ++y) {
    uint8_t* row = g.ScanLine(y);
    // Bytes that hold pixels, rounded up: 13 pixels of 1 bit take 2 bytes. Padding is left as
    // NewImage made it.
    const int64_t used = (int64_t{g.Width()} * g.Header.biBitCount + 7) / 8;
    for (int64_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(i * 11 + y * 5 + 1);
  }
}

TEST(BitmapGraphic, ScreenshotSizeWrite) {
  TBitmapGraphic g;
  g.NewImage(640, 480, ifRgb24, nullptr, 96, 96);
  const Bytes file = Save(g);
  // Rows take 640 * 3 = 1920 bytes, already a multiple of 4. 480 rows make 921600 bytes, and the
  // headers add 54.
  ASSERT_EQ(file.size(), 921654u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), 921654u);
  EXPECT_EQ(Le32(file, 6), 0u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), 640u);
  EXPECT_EQ(Le32(file, 22), 480u);
  EXPECT_EQ(file[26] | (file[27] << 8), 1);
  EXPECT_EQ(file[28] | (file[29] << 8), 24);
  EXPECT_EQ(Le32(file, 30), 0u);
  EXPECT_EQ(Le32(file, 34), 921600u);
  // 96 dots per inch is 96 / 0.0254 = 3779.5 per metre, rounded up to 3780.
  EXPECT_EQ(Le32(file, 38), 3780u);
  EXPECT_EQ(Le32(file, 42), 3780u);
  EXPECT_EQ(Le32(file, 46), 0u);
}

TEST(BitmapGraphic, EveryFormatWrittenAndReadBack) {
  struct Case {
    TImageFormat format;
    int width, height;
    // Start of the pixels: 54 header bytes plus 4 for each table entry, so 62 for 2 entries, 118
    // for 16 and 1078 for 256.
    uint32_t offset;
    // The file records a bit depth and a colour table but no grey format, so the two grey formats
    // come back as colour with the same entries.
    TImageFormat loaded;
  } cases[] = {
      {ifBlackWhite, 13, 3, 62, ifBlackWhite}, {ifGray16, 5, 2, 118, ifColor16},
      {ifColor16, 7, 4, 118, ifColor16},      {ifGray256, 3, 3, 1078, ifColor256},
      {ifColor256, 9, 2, 1078, ifColor256},    {ifRgb24, 1, 3, 54, ifRgb24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatName(c.format));
    TBitmapGraphic g;
    g.NewImage(c.width, c.height, c.format, nullptr, 0, 0);
    Fill(g);
    const Bytes file = Save(g);
    EXPECT_EQ(Le32(file, 10), c.offset);
    ASSERT_EQ(file.size(), c.offset + static_cast<size_t>(g.RowBytes) * c.height);
    EXPECT_EQ(Le32(file, 2), file.size());
    // The rows go to the file as they lie in memory, bottom row first and padding included, so a
    // plain memory comparison is enough.
    EXPECT_EQ(std::memcmp(file.data() + c.offset, g.Bits, file.size() - c.offset), 0);
    if (c.format == ifRgb24) {
      EXPECT_EQ(g.RowBytes, 4);  // 3 pixel bytes and one of padding
    }
    TBitmapGraphic back;
    Load(back, file);
    EXPECT_EQ(back.ImageFormat, c.loaded);
    ASSERT_EQ(back.Width(), c.width);
    ASSERT_EQ(back.Height(), c.height);
    EXPECT_EQ(std::memcmp(back.Bits, g.Bits, static_cast<size_t>(g.RowBytes) * c.height), 0);
    if (c.format != ifRgb24) {
      EXPECT_EQ(std::memcmp(back.LogPalette.palPalEntry, g.LogPalette.palPalEntry,
                            4 * g.LogPalette.palNumEntries),
                0);
    }
  }
}

// The codec's default would exchange these two entries. The graphic must keep them as stored,
// because the bits refer to them by position.
TEST(BitmapGraphic, OneBitPaletteStaysInFileOrder) {
  BmpSpec s;
  s.width = 8;
  s.bits = 1;
  s.table = {{255, 255, 255}, {0, 0, 0}};
  s.pixels = {0x0F, 0, 0, 0};
  TBitmapGraphic g;
  Load(g, MakeBmp(s));
  EXPECT_EQ(g.ImageFormat, ifBlackWhite);
  EXPECT_EQ(g.Pixels(0, 0), 0xFFFFFFu);  // bit 0: entry 0, white
  EXPECT_EQ(g.Pixels(7, 0), 0u);
  EXPECT_EQ(g.LogPalette.palPalEntry[0].peRed, 255);
  EXPECT_EQ(g.LogPalette.palPalEntry[1].peRed, 0);
}

TEST(BitmapGraphic, ResolutionFromOffsets38And42) {
  struct Case {
    int32_t pels;
    int32_t dpi;
    // Value in the header after loading, worked out again from the rounded dpi: 3779 gives 96 dpi,
    // and 96 dpi gives 3780. The vertical value stays at 2835 in all cases, so a mix-up of the two
    // axes shows.
    int32_t stored;
  } cases[] = {{2835, 72, 2835}, {3779, 96, 3780}, {0, 0, 0}, {11811, 300, 11811}};
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.x_pels = c.pels;
    s.y_pels = 2835;
    s.pixels = Bytes(8, 0x40);
    TBitmapGraphic g;
    Load(g, MakeBmp(s));
    EXPECT_EQ(g.XDpi(), c.dpi) << c.pels;
    EXPECT_EQ(g.Header.biXPelsPerMeter, c.stored) << c.pels;
    EXPECT_EQ(g.YDpi(), 72) << c.pels;
  }
}

TEST(BitmapGraphic, LoadsFromAStreamPositionedAt100) {
  BmpSpec s;
  s.width = 3;
  s.height = 2;
  s.bits = 8;
  s.x_pels = 3779;
  s.y_pels = 2835;
  s.table = bmptest::Ramp(256);
  s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  Bytes outer(100, 'B');
  const Bytes file = MakeBmp(s);
  outer.insert(outer.end(), file.begin(), file.end());
  TMemoryStream stream(outer.data(), static_cast<int64_t>(outer.size()));
  // Offsets inside a BMP count from its own start, so the pixels and the resolution fields must be
  // found relative to position 100, not to the start of the stream.
  stream.SetPosition(100);
  TBitmapGraphic g;
  g.ReadFromStream(stream);
  EXPECT_EQ(g.ImageFormat, ifColor256);
  // Row 1 is the bottom row here and comes first in the file, while y counts from the top.
  EXPECT_EQ(g.PaletteIndex(0, 1), 1);  // bottom row
  EXPECT_EQ(g.PaletteIndex(2, 0), 6);
  EXPECT_EQ(g.XDpi(), 96);
  EXPECT_EQ(g.YDpi(), 72);
}

// A 2 x 2 bitmap of 32 bits per pixel (blue, green, red, unused), bottom row first, or top row
// first with a negative height.
Bytes ThirtyTwoBit(bool topDown) {
  BmpSpec s;
  s.width = 2;
  s.height = topDown ? -2 : 2;
  s.bits = 32;
  s.x_pels = 2835;
  s.y_pels = 3779;
  const Bytes bottom = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  const Bytes top = {0x70, 0x80, 0x90, 0, 0xA0, 0xB0, 0xC0, 0};
  s.pixels = topDown ? top : bottom;
  // The two row orders describe the same picture, so one set of expected pixels serves both.
  const Bytes& second = topDown ? bottom : top;
  s.pixels.insert(s.pixels.end(), second.begin(), second.end());
  return MakeBmp(s);
}

// The codec answers 301 for 32 bits and 6 for a negative height, so these files load only if the
// graphic falls back.
TEST(BitmapGraphic, WhatTheCodecRefusesLoadsThroughThePlatform) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TBitmapGraphic g;
    Load(g, ThirtyTwoBit(topDown));
    ASSERT_EQ(g.Width(), 2);
    ASSERT_EQ(g.Height(), 2);
    // The file bytes 70 80 90 are blue, green, red, and the value reads red, green, blue from the
    // high byte down.
    EXPECT_EQ(g.Pixels(0, 0), 0x908070u);  // top left
    EXPECT_EQ(g.Pixels(1, 0), 0xC0B0A0u);
    EXPECT_EQ(g.Pixels(0, 1), 0x302010u);
    EXPECT_EQ(g.Pixels(1, 1), 0x605040u);
    EXPECT_EQ(g.XDpi(), 72);
    EXPECT_EQ(g.YDpi(), 96);
  }
}

TEST(BitmapGraphic, FailuresAndShortWrites) {
  TBitmapGraphic g;
  g.NewImage(4, 4, ifColor256, nullptr, 0, 0);
  const Bytes junk = {'B', 'M', 1, 2, 3};
  EXPECT_EQ(MessageOf([&] { Load(g, junk); }), "Bitmap image is not valid");
  // The failed load must leave the earlier 4 x 4 picture in place.
  EXPECT_EQ(g.Width(), 4);

  // The limits stop the write in the file header, in the colour table (54 to 1078) and 3 bytes
  // into the first row.
  for (int64_t limit : {int64_t{10}, int64_t{60}, int64_t{1078 + 3}}) {
    bmptest::LimitedStream full(limit);
    EXPECT_EQ(MessageOf([&] { g.WriteToStream(full); }), "Stream write error") << limit;
  }
}

// Using the class must not add it to the shared list as a side effect.
TEST(BitmapGraphic, RegistersNothingItself) {
  for (const TGraphicClassEntry& e : *GraphicClassList)
    EXPECT_NE(e.GraphicClass, TBitmapGraphic::StaticClass()) << e.Key;
}

}  // namespace
