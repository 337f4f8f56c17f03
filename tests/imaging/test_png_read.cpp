// Reading PNG files: every colour type and bit depth, interlaced and not, gamma, background,
// transparency, resolution, the registry, and the messages for files that are not PNG,
// truncated, damaged or refused by libpng.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "Dialogs.h"
#include "Screen.h"
#include "ZeVerIr.h"
#include "test_png_util.h"
#include "test_pictures.h"

using pngtest::Bytes;
using pngtest::FixtureSpec;

namespace {

using testpics::ReadBytes;

// The product with a screen gamma of 2.2 is 1, so the correction exponent is 1 too. Pictures built
// by Pattern carry this gamma, which lets the tests compare pixels with the raw samples.
constexpr double kNoCorrection = 1 / 2.2;  // file gamma that the 2.2 screen leaves alone

// Catches EPNGError alone. An exception of another type passes through to the calling test, and a
// load that succeeds gives a text that matches no expected message.
std::string LoadError(TPngGraphic& g, const Bytes& file) {
  try {
    ReadBytes(g, file);
  } catch (const EPNGError& e) {
    return e.Message();
  }
  return "(no EPNGError)";
}

// Grey and palette images both take the default: one sample per pixel, either a grey level or an
// index.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    default:
      return 1;
  }
}

// The pattern sample of channel c at (x, y), within the bit depth (for 16 bits: the high byte).
int Sample(int x, int y, int c, int depth) {
  // Example: (2, 1) in channel 1 gives 10 + 3 + 7 = 20, which is 20 at depth 8, 4 at depth 4 and 0
  // at depth 2. In a 13 x 9 picture the sum reaches at most 98, so 8-bit samples do not wrap
  // there; in a 40 x 20 one they do.
  const int v = x * 5 + y * 3 + c * 7;
  return depth >= 8 ? v & 0xFF : v % (1 << depth);
}

// The index counts samples along the row, not pixels, so a caller with several channels passes x *
// channels + c. The row must be zeroed beforehand, because samples below 8 bits are OR-ed into
// their byte.
void PutSample(Bytes& row, int index, int depth, int value) {
  if (depth == 16) {
    // PNG stores 16-bit samples with the high byte first. The varying low byte makes a reader that
    // swaps the two bytes, or keeps the wrong one, show up in the pixel comparison.
    row[2 * index] = static_cast<uint8_t>(value);
    row[2 * index + 1] = static_cast<uint8_t>(index * 37 + 11);  // low byte: dropped
  } else if (depth == 8) {
    row[index] = static_cast<uint8_t>(value);
  } else {
    const int perByte = 8 / depth;
    // The leftmost sample sits in the highest bits. At depth 2, index 5 is the second sample of
    // byte 1, so the shift is 8 - 2 * 2 = 4.
    const int shift = 8 - depth * (index % perByte + 1);
    row[index / perByte] |= static_cast<uint8_t>(value << shift);
  }
}

// A w x h picture in the pattern, alpha opaque, palette of 2^depth distinct colours.
FixtureSpec Pattern(int depth, int colorType, bool interlaced, uint32_t w = 13, uint32_t h = 9) {
  FixtureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.bitDepth = depth;
  spec.colorType = colorType;
  spec.interlaced = interlaced;
  spec.gamma = kNoCorrection;
  const int channels = Channels(colorType);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are padded to whole bytes: 13 samples of 1 bit need (13 + 7) / 8 = 2 bytes.
    Bytes row((w * channels * depth + 7) / 8, 0);
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const bool isAlpha = alpha && c == channels - 1;
        // The largest value of the depth means opaque. At 16 bits PutSample takes just the high
        // byte, hence 0xFF there.
        const int v = isAlpha ? (depth == 16 ? 0xFF : (1 << depth) - 1)
                              : Sample(static_cast<int>(x), static_cast<int>(y), c, depth);
        PutSample(row, static_cast<int>(x * channels + c), depth, v);
        // PutSample has put its patterned low byte here. Replacing it makes alpha 0xFFFF; anything
        // less would be slightly transparent and mix the background into the expected colours.
        if (isAlpha && depth == 16) row[2 * (x * channels + c) + 1] = 0xFF;
      }
    spec.rows.push_back(row);
  }
  // Red and blue wrap at the higher indexes of an 8-bit palette, but green, 255 - i, differs for
  // all 256 entries, so a shifted or reordered palette cannot pass unnoticed.
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    for (int i = 0; i < (1 << depth); ++i)
      spec.palette.push_back({static_cast<uint8_t>(i * 3 + 1), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i * 11)});
  return spec;
}

// The first three fields describe the file to build; format is the picture format the reader must
// choose for it.
struct ReadCase {
  int depth;
  int colorType;
  bool interlaced;
  TImageFormat format;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be listed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << "depth " << c.depth << " colour type " << c.colorType
      << (c.interlaced ? " Adam7" : " plain");
}

class PngReadFormats : public testing::TestWithParam<ReadCase> {};

// Compares the three low bytes one at a time, so a difference in one channel cannot be hidden by a
// carry into another. The tolerance is inclusive and the top byte is ignored.
bool NearColour(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  return true;
}

}  // namespace

TEST_P(PngReadFormats, FormatPaletteAndPixels) {
  const ReadCase c = GetParam();
  const FixtureSpec spec = Pattern(c.depth, c.colorType, c.interlaced);
  const Bytes file = pngtest::MakePng(spec);
  ASSERT_FALSE(file.empty());

  TPngGraphic g;
  ReadBytes(g, file);
  ASSERT_EQ(g.ImageFormat, c.format);
  ASSERT_EQ(g.GetWidth(), 13);
  ASSERT_EQ(g.GetHeight(), 9);
  // A file's palette must arrive whole and in order, with as many entries as the file had. Pixel
  // indexes are checked below without translation, so they mean the right colours only if this
  // holds.
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    ASSERT_EQ(g.LogPalette.palNumEntries, spec.palette.size());
    for (size_t i = 0; i < spec.palette.size(); ++i) {
      EXPECT_EQ(g.LogPalette.palPalEntry[i].peRed, spec.palette[i].red);
      EXPECT_EQ(g.LogPalette.palPalEntry[i].peGreen, spec.palette[i].green);
      EXPECT_EQ(g.LogPalette.palPalEntry[i].peBlue, spec.palette[i].blue);
      EXPECT_EQ(g.LogPalette.palPalEntry[i].peFlags, 0);
    }
  } else if (c.format != ifRgb24) {
    EXPECT_EQ(std::memcmp(&g.LogPalette, DefaultPalette[c.format],
                          LogPaletteSize(DefaultPalette[c.format]->palNumEntries)),
              0);
  }
  // Two-bit grey lands in a 16-level format, so its levels 0 to 3 become 0, 5, 10 and 15. Two-bit
  // palette indexes must not be scaled, or they would point at other entries.
  const bool grey2 = c.depth == 2 && c.colorType == PNG_COLOR_TYPE_GRAY;
  // Without alpha a 16-bit sample keeps its high byte. With alpha, libpng composes in 16 bits
  // through its tables before the samples are cut, which may round up by one.
  const int tolerance = c.depth == 16 && (c.colorType & PNG_COLOR_MASK_ALPHA) != 0 ? 1 : 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) {
      if (c.format == ifRgb24) {
        const auto s = [&](int ch) { return static_cast<uint8_t>(Sample(x, y, ch, c.depth)); };
        EXPECT_TRUE(NearColour(g.Pixels(x, y), MakeRgb(s(0), s(1), s(2)), tolerance))
            << std::hex << g.Pixels(x, y) << " at " << std::dec << x << "," << y;
      } else {
        const int v = Sample(x, y, 0, c.depth);
        EXPECT_NEAR(g.PaletteIndex(x, y), grey2 ? v * 5 : v, tolerance) << x << "," << y;
      }
    }
}

// The lambda runs at once and turns the 15 base rows into 30 cases, plain and interlaced. Both go
// through the same checks, so interlacing must not change a pixel.
INSTANTIATE_TEST_SUITE_P(EveryDepthAndType, PngReadFormats, testing::ValuesIn([] {
                           std::vector<ReadCase> cases;
                           const ReadCase base[] = {
                               {1, PNG_COLOR_TYPE_GRAY, false, ifBlackWhite},
                               {2, PNG_COLOR_TYPE_GRAY, false, ifGray16},
                               {4, PNG_COLOR_TYPE_GRAY, false, ifGray16},
                               {8, PNG_COLOR_TYPE_GRAY, false, ifGray256},
                               {16, PNG_COLOR_TYPE_GRAY, false, ifGray256},
                               {8, PNG_COLOR_TYPE_GRAY_ALPHA, false, ifGray256},
                               {16, PNG_COLOR_TYPE_GRAY_ALPHA, false, ifGray256},
                               {8, PNG_COLOR_TYPE_RGB, false, ifRgb24},
                               {16, PNG_COLOR_TYPE_RGB, false, ifRgb24},
                               {8, PNG_COLOR_TYPE_RGB_ALPHA, false, ifRgb24},
                               {16, PNG_COLOR_TYPE_RGB_ALPHA, false, ifRgb24},
                               {1, PNG_COLOR_TYPE_PALETTE, false, ifBlackWhite},
                               {2, PNG_COLOR_TYPE_PALETTE, false, ifColor16},
                               {4, PNG_COLOR_TYPE_PALETTE, false, ifColor16},
                               {8, PNG_COLOR_TYPE_PALETTE, false, ifColor256},
                           };
                           // A copy of the row is taken on purpose: the interlaced flag is changed
                           // between the two insertions.
                           for (ReadCase c : base) {
                             cases.push_back(c);
                             c.interlaced = true;
                             cases.push_back(c);
                           }
                           return cases;
                         }()));

TEST(PngRead, GammaWithoutChunkCorrectsFromHalf) {
  FixtureSpec spec = Pattern(8, PNG_COLOR_TYPE_GRAY, false, 1, 1);
  spec.gamma.reset();
  spec.rows = {{128}};
  TPngGraphic g;
  // A value that is neither the default nor the expected result, so the check below proves that
  // the load itself set Gamma to 0.5.
  g.Gamma = 0.7;
  ReadBytes(g, pngtest::MakePng(spec));
  EXPECT_DOUBLE_EQ(g.Gamma, 0.5);
  // With a screen gamma of 2.2 the exponent is 1 / 1.1, which lifts 128 to about 136. The margin
  // of 1 allows for rounding in the gamma table.
  const double expected = 255 * std::pow(128 / 255.0, 1 / (0.5 * ScreenGamma));
  EXPECT_NEAR(g.PaletteIndex(0, 0), expected, 1.0);
}

TEST(PngRead, FileGammaIsKeptAndUsed) {
  FixtureSpec spec = Pattern(8, PNG_COLOR_TYPE_RGB, false, 1, 1);
  // The gAMA chunk stores gamma in steps of 1/100000, so 0.45455 survives the file exactly and the
  // tolerance can be tiny.
  spec.gamma = 0.45455;
  TPngGraphic g;
  ReadBytes(g, pngtest::MakePng(spec));
  EXPECT_NEAR(g.Gamma, 0.45455, 1e-9);

  spec.gamma = 1.0;  // far from the screen's: corrected
  spec.rows = {{64, 64, 64}};
  ReadBytes(g, pngtest::MakePng(spec));
  EXPECT_DOUBLE_EQ(g.Gamma, 1.0);
  // The exponent is 1 / 2.2 here, which takes 64 to about 136. The three samples are equal, so
  // looking at one byte of the colour is enough.
  const double expected = 255 * std::pow(64 / 255.0, 1 / (1.0 * ScreenGamma));
  EXPECT_NEAR(g.Pixels(0, 0) & 0xFF, expected, 1.0);
}

TEST(PngRead, SrgbFileIsNotCorrectedAndRaisesNoWarning) {
  FixtureSpec spec = Pattern(8, PNG_COLOR_TYPE_GRAY, false, 1, 1);
  spec.gamma.reset();
  spec.srgbIntent = PNG_sRGB_INTENT_PERCEPTUAL;
  spec.rows = {{128}};
  TPngGraphic g;
  // Neither the file nor the load may touch this value. Had the reader fallen back to 0.5 as it
  // does without any gamma information, the grey of 128 would come out near 136.
  g.Gamma = 0.7;
  platform::MessageRecorder boxes;
  ReadBytes(g, pngtest::MakePng(spec));
  EXPECT_DOUBLE_EQ(g.Gamma, 0.7);
  EXPECT_EQ(g.PaletteIndex(0, 0), 128);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(PngRead, LowDepthsAskForNoGamma) {
  // Unlike the 8-bit grey file without gAMA, which resets Gamma to 0.5, these depths must leave
  // the property as the caller set it.
  for (int depth : {1, 2}) {
    FixtureSpec spec = Pattern(depth, PNG_COLOR_TYPE_GRAY, false);
    spec.gamma.reset();
    TPngGraphic g;
    g.Gamma = 0.7;
    ReadBytes(g, pngtest::MakePng(spec));
    EXPECT_DOUBLE_EQ(g.Gamma, 0.7) << depth;
  }
}

TEST(PngRead, TwoBitSamplesWiden) {
  // One row of the four 2-bit samples 0, 1, 2, 3.
  FixtureSpec grey = Pattern(2, PNG_COLOR_TYPE_GRAY, false, 4, 1);
  // 0x1B is 00 01 10 11 in binary, the four samples from left to right.
  grey.rows = {{0x1B}};
  TPngGraphic g;
  ReadBytes(g, pngtest::MakePng(grey));
  ASSERT_EQ(g.ImageFormat, ifGray16);
  // Sample 2 becomes index 2 * 5 = 10, and level 10 of 16 is 10 * 17 = 170. Sample 3 becomes 15,
  // which is full white.
  EXPECT_EQ(g.PaletteIndex(2, 0), 10);
  EXPECT_EQ(g.Pixels(2, 0), MakeRgb(170, 170, 170));
  EXPECT_EQ(g.Pixels(3, 0), MakeRgb(255, 255, 255));

  // The copy keeps the size, depth and row byte, so the same bits are now read as palette indexes
  // and must stay 0 to 3.
  FixtureSpec pal = grey;
  pal.colorType = PNG_COLOR_TYPE_PALETTE;
  pal.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  ReadBytes(g, pngtest::MakePng(pal));
  ASSERT_EQ(g.ImageFormat, ifColor16);
  EXPECT_EQ(g.LogPalette.palNumEntries, 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(g.PaletteIndex(x, 0), x);
  EXPECT_EQ(g.Pixels(2, 0), MakeRgb(70, 80, 90));
}

namespace {

// Two RGBA pixels: the first fully transparent, the second opaque (200, 100, 50).
FixtureSpec TransparentRgba(int depth) {
  FixtureSpec spec = Pattern(depth, PNG_COLOR_TYPE_RGB_ALPHA, false, 2, 1);
  if (depth == 8) {
    // The transparent pixel has a colour of its own, 9, 9, 9, which must not show through.
    spec.rows = {{9, 9, 9, 0, 200, 100, 50, 255}};
  } else {
    // Samples are high byte first, so 200, 0 is 51200 and reads back as 200. The opaque alpha
    // needs both bytes at 255.
    spec.rows = {{9, 9, 9, 9, 9, 9, 0, 0, 200, 0, 100, 0, 50, 0, 255, 255}};
  }
  return spec;
}

}  // namespace

TEST(PngRead, TransparencyComposedAgainstBackground) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    TPngGraphic g;
    // Set once for the three loads below. The last one still expects this colour, so reading a
    // file's bKGD must not overwrite the property.
    g.BackgroundColor = MakeRgb(0x20, 0x40, 0x60);
    FixtureSpec spec = TransparentRgba(depth);
    // 16-bit samples pass libpng's 16-bit composition tables, which may round by one.
    const int tolerance = depth == 16 ? 1 : 0;
    ReadBytes(g, pngtest::MakePng(spec));  // no bKGD: the own colour
    EXPECT_EQ(g.Pixels(0, 0), MakeRgb(0x20, 0x40, 0x60));
    EXPECT_TRUE(NearColour(g.Pixels(1, 0), MakeRgb(200, 100, 50), tolerance))
        << std::hex << g.Pixels(1, 0);

    // The background is given at the file's own depth. Multiplying by 257 repeats the byte, so
    // 0x80 becomes 0x8080 and 0xFF would become 0xFFFF.
    const uint16_t scale = depth == 16 ? 257 : 1;
    spec.background =
        png_color_16{0, static_cast<uint16_t>(0x80 * scale), static_cast<uint16_t>(0x10 * scale),
                     static_cast<uint16_t>(0xF0 * scale), 0};
    ReadBytes(g, pngtest::MakePng(spec));  // the file's bKGD
    EXPECT_EQ(g.Pixels(0, 0), MakeRgb(0x80, 0x10, 0xF0));
    // The file still has its bKGD; the flag alone must make the picture's own colour win.
    g.UseOwnBackground = true;
    ReadBytes(g, pngtest::MakePng(spec));
    EXPECT_EQ(g.Pixels(0, 0), MakeRgb(0x20, 0x40, 0x60));
    EXPECT_TRUE(NearColour(g.Pixels(1, 0), MakeRgb(200, 100, 50), tolerance))
        << std::hex << g.Pixels(1, 0);
  }
}

TEST(PngRead, GreyAlphaAndPaletteTransparency) {
  // Grey with alpha keeps one byte per pixel; a transparent pixel takes the file's bKGD grey.
  FixtureSpec ga = Pattern(8, PNG_COLOR_TYPE_GRAY_ALPHA, false, 2, 1);
  ga.rows = {{77, 0, 150, 255}};
  // The fields are index, red, green, blue and grey. A grey file uses the last one, so 200 is what
  // the transparent pixel must become.
  ga.background = png_color_16{0, 0, 0, 0, 200};
  TPngGraphic g;
  ReadBytes(g, pngtest::MakePng(ga));
  ASSERT_EQ(g.ImageFormat, ifGray256);
  EXPECT_EQ(g.PaletteIndex(0, 0), 200);
  EXPECT_EQ(g.PaletteIndex(1, 0), 150);

  // A transparent palette entry is composed in the palette itself.
  FixtureSpec pal = Pattern(8, PNG_COLOR_TYPE_PALETTE, false, 2, 1);
  pal.palette = {{1, 2, 3}, {4, 5, 6}};
  // The alpha list may be shorter than the palette; entries past its end, here entry 1, are
  // opaque.
  pal.transAlpha = {0};
  pal.rows = {{0, 1}};
  TPngGraphic p;
  p.BackgroundColor = MakeRgb(0x33, 0x66, 0x99);
  ReadBytes(p, pngtest::MakePng(pal));
  ASSERT_EQ(p.ImageFormat, ifColor256);
  EXPECT_EQ(p.Pixels(0, 0), MakeRgb(0x33, 0x66, 0x99));
  EXPECT_EQ(p.Pixels(1, 0), MakeRgb(4, 5, 6));

  // A transparent RGB colour.
  FixtureSpec rgb = Pattern(8, PNG_COLOR_TYPE_RGB, false, 2, 1);
  rgb.rows = {{1, 2, 3, 4, 5, 6}};
  // Pixels that match 1, 2, 3 exactly count as transparent; the picture p still has the background
  // colour set above.
  rgb.transColor = png_color_16{0, 1, 2, 3, 0};
  ReadBytes(p, pngtest::MakePng(rgb));
  EXPECT_EQ(p.Pixels(0, 0), MakeRgb(0x33, 0x66, 0x99));
  EXPECT_EQ(p.Pixels(1, 0), MakeRgb(4, 5, 6));
}

TEST(PngRead, Resolution) {
  // Created with a resolution of 0, 0, this picture supplies the values a load has to fall back to
  // when the file gives no usable ones.
  TDibGraphic screen;
  screen.NewImage(1, 1, ifGray256, nullptr, 0, 0);
  // Dots per metre times 0.0254 give dots per inch, rounded to nearest: 11811 gives 299.9994,
  // hence 300. An unknown unit states a ratio and no size, so it counts as no resolution. The last
  // row shows that the axes fall back separately.
  const struct {
    std::optional<png_uint_32> x, y;
    int unit;
    int32_t xDpi, yDpi;
  } cases[] = {
      {3780, 3780, PNG_RESOLUTION_METER, 96, 96},
      {2835, 11811, PNG_RESOLUTION_METER, 72, 300},
      {3780, 3780, PNG_RESOLUTION_UNKNOWN, screen.XDpi(), screen.YDpi()},
      {std::nullopt, std::nullopt, 0, screen.XDpi(), screen.YDpi()},
      // More dots per inch than a picture can keep: the screen's.
      {4000000000u, 3780, PNG_RESOLUTION_METER, screen.XDpi(), 96},
  };
  for (const auto& c : cases) {
    FixtureSpec spec = Pattern(8, PNG_COLOR_TYPE_GRAY, false, 1, 1);
    spec.physX = c.x;
    spec.physY = c.y;
    spec.physUnit = c.unit;
    TPngGraphic g;
    ReadBytes(g, pngtest::MakePng(spec));
    EXPECT_EQ(g.XDpi(), c.xDpi) << c.x.value_or(0);
    EXPECT_EQ(g.YDpi(), c.yDpi) << c.y.value_or(0);
  }
}

TEST(PngRead, AtTheStreamPositionAndThroughTheRegistry) {
  const Bytes file = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false));
  TMemoryStream s;
  s.WriteBuffer("prefix", 6);
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  // The picture starts after six foreign bytes, so a reader that went back to position 0 would see
  // a bad signature.
  s.SetPosition(6);
  TPngGraphic g;
  g.SingleLoadFromStream(s, 5);  // the number is not looked at
  EXPECT_EQ(g.GetWidth(), 13);

  // The mixed case checks that the extension is matched without regard to case.
  EXPECT_EQ(GraphicClassForFile("shot.Png"), TPngGraphic::StaticClass());
  bool announced = false;
  for (const auto& f : platform::TPicture::FileFormats())
    announced |= f.Extension == "PNG" && f.Description == "Portable Network Graphic" &&
                 f.GraphicClass == TPngGraphic::StaticClass();
  EXPECT_TRUE(announced);

  const std::string name = testing::TempDir() + "zq_png_roundtrip.png";
  g.SaveToFile(name);
  auto loaded = CreateGraphicForFile(name);
  // The class is chosen from the file name; the pixels then come from that object's own load.
  ASSERT_STREQ(loaded->ClassName(), "TPngGraphic");
  loaded->LoadFromFile(name);
  std::remove(name.c_str());
  EXPECT_EQ(loaded->GetWidth(), 13);
  EXPECT_EQ(loaded->Pixels(4, 5), g.Pixels(4, 5));
}

namespace {

// Edits the first chunk of the type. With fixCrc false the checksum is left as it stands, so
// changed data gives a CRC error; with true the change gets past the CRC check and libpng judges
// the data. If the type is absent the file is rebuilt unedited.
Bytes WithChunk(const Bytes& file, const std::string& type,
                const std::function<void(pngtest::Chunk&)>& edit, bool fixCrc = true) {
  auto chunks = pngtest::Chunks(file);
  for (auto& c : chunks)
    if (c.type == type) {
      edit(c);
      break;
    }
  return pngtest::Assemble(chunks, fixCrc);
}

// Removes all chunks of the type and leaves the checksums of the others valid.
Bytes WithoutChunk(const Bytes& file, const std::string& type) {
  auto chunks = pngtest::Chunks(file);
  std::erase_if(chunks, [&](const pngtest::Chunk& c) { return c.type == type; });
  return pngtest::Assemble(chunks);
}

}  // namespace

TEST(PngRead, BadFilesGiveTheirMessages) {
  const Bytes good = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false, 40, 20));
  const Bytes palette = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_PALETTE, false));
  ASSERT_FALSE(good.empty());
  // Changes the middle byte of the data. In the 13 bytes of IHDR that is byte 6, part of the
  // height, but the CRC is checked first and decides the message.
  const auto flip = [](pngtest::Chunk& c) { c.data[c.data.size() / 2] ^= 0x55; };
  // The first three files fail on the signature, before there is a header to act on. The rest have
  // a valid signature and fail later, through a short read, a checksum or libpng's own checks.
  // Byte 8 of IHDR is the bit depth, after the two 4-byte sizes.
  const struct {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"altered signature",
       [&] {
         Bytes b = good;
         b[0] = 0x88;
         return b;
       }(),
       "PNG file is not valid or corrupted"},
      {"five bytes", Bytes(good.begin(), good.begin() + 5), "PNG file is not valid or corrupted"},
      {"empty", Bytes{}, "PNG file is not valid or corrupted"},
      {"cut after the signature", Bytes(good.begin(), good.begin() + 8), "Read Error"},
      {"cut inside the image data", Bytes(good.begin(), good.end() - 40), "Read Error"},
      {"CRC error in IDAT",
       WithChunk(
           good, "IDAT", [](pngtest::Chunk& c) { c.crc ^= 1; }, false),
       "IDAT: CRC error"},
      {"CRC error in IHDR", WithChunk(good, "IHDR", flip, false), "IHDR: CRC error"},
      {"bit depth 3", WithChunk(good, "IHDR", [](pngtest::Chunk& c) { c.data[8] = 3; }),
       "Invalid IHDR data"},
      {"palette image without PLTE", WithoutChunk(palette, "PLTE"),
       "IDAT: Missing PLTE before IDAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MessageRecorder boxes;  // libpng may warn before it fails
    TPngGraphic g;
    // A small picture of known size and format, to tell afterwards whether a failed load has
    // replaced it.
    g.NewImage(3, 2, ifColor16, nullptr, 0, 0);
    EXPECT_EQ(LoadError(g, c.file), c.message);
    // A file rejected by its signature must leave the old picture alone. For failures further on,
    // nothing is asserted about the picture's state.
    if (c.message == "PNG file is not valid or corrupted") {
      EXPECT_EQ(g.GetWidth(), 3);  // the picture as it was
      EXPECT_EQ(g.ImageFormat, ifColor16);
    }
  }
}

TEST(PngRead, HugeHeaderIsRefusedBeforeAllocating) {
  // The largest size libpng lets through (a million by a million) asks for terabytes.
  const Bytes good = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false));
  // Width is at byte 0 and height at byte 4, high byte first, and 0x000F4240 is 1,000,000. At 3
  // bytes per pixel that is about 3 terabytes. The CRC is recomputed so that the header itself is
  // accepted.
  const Bytes huge = WithChunk(good, "IHDR", [](pngtest::Chunk& c) {
    for (int i : {0, 4})
      c.data[i] = 0, c.data[i + 1] = 0x0F, c.data[i + 2] = 0x42, c.data[i + 3] = 0x40;
  });
  TPngGraphic g;
  // The refusal comes from creating the bitmap, not from libpng, so it is caught here by its own
  // type and not through LoadError.
  try {
    ReadBytes(g, huge);
    ADD_FAILURE() << "a million by a million loaded";
  } catch (const EZodozuduError& e) {
    EXPECT_EQ(e.Message(), "CreateDibSection failed");
  }
}

TEST(PngRead, ChunkLongerThanTheFileIsRefusedBeforeAllocating) {
  // A header promising 2 GiB of metadata in a file of a few dozen bytes: the short read is known
  // before libpng would make room for the chunk (and clear it), and no box is shown for it.
  const auto chunks = pngtest::Chunks(pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false)));
  for (const char* type : {"sCAL", "tEXt", "iTXt", "zTXt", "pCAL", "sPLT", "iCCP", "prIV"}) {
    SCOPED_TRACE(type);
    Bytes file = pngtest::Assemble({chunks.at(0)});  // the signature and IHDR
    // The chunk length, high byte first: 0x7FFFFFFE, one below the largest length PNG permits, so
    // the length alone is no format error.
    file.insert(file.end(), {0x7F, 0xFF, 0xFF, 0xFE});
    // Copies the four letters of the type without the terminating zero.
    file.insert(file.end(), type, type + 4);
    // Sixteen bytes follow, far fewer than promised. The message must be the one for a short read.
    file.resize(file.size() + 16, 'x');
    platform::MessageRecorder boxes;
    TPngGraphic g;
    EXPECT_EQ(LoadError(g, file), "Read Error");
    EXPECT_TRUE(boxes.shown.empty());
  }
}

TEST(PngRead, CorruptImageDataIsLibpngsError) {
  const Bytes good = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false, 40, 20));
  // The first two bytes, the zlib header, stay valid and the CRC is recomputed, so the failure
  // arises while the data is being unpacked.
  const Bytes bad = WithChunk(good, "IDAT", [](pngtest::Chunk& c) {
    for (size_t i = 2; i < c.data.size(); ++i) c.data[i] = static_cast<uint8_t>(i * 151);
  });
  TPngGraphic g;
  const std::string message = LoadError(g, bad);
  // The wording belongs to libpng and zlib and may differ between their versions, so the test asks
  // just for an EPNGError with some text.
  EXPECT_NE(message, "(no EPNGError)");
  EXPECT_FALSE(message.empty());
}

TEST(PngRead, WarningGoesToTheBoxAndReadingGoesOn) {
  // A damaged ancillary chunk is only a warning: gAMA is dropped, so Gamma becomes 0.5.
  const Bytes file = WithChunk(
      pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false)), "gAMA",
      [](pngtest::Chunk& c) { c.data[3] ^= 1; }, false);
  platform::MessageRecorder boxes;
  TPngGraphic g;
  ReadBytes(g, file);
  EXPECT_EQ(g.GetWidth(), 13);
  EXPECT_DOUBLE_EQ(g.Gamma, 0.5);
  // Must stop the test on failure, since the next lines index the first box.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "PNG Error");
  EXPECT_EQ(boxes.shown[0].text, "gAMA: CRC error");
  EXPECT_EQ(boxes.shown[0].kind, platform::MsgKind::Warning);
  EXPECT_EQ(boxes.shown[0].buttons, platform::MsgButtons::Ok);
}

TEST(PngRead, StreamExceptionPassesUnchanged) {
  // Lets the first reads succeed and throws once the position is past 40. The signature and IHDR
  // take 33 bytes, so the exception arises in the middle of libpng's reading and has to come out
  // with its type intact, not turned into an EPNGError.
  class FailingRead : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* Buffer, int64_t Count) override {
      if (Position() > 40) throw platform::EReadError();
      return TMemoryStream::Read(Buffer, Count);
    }
  };
  const Bytes file = pngtest::MakePng(Pattern(8, PNG_COLOR_TYPE_RGB, false, 40, 20));
  FailingRead s(file.data(), static_cast<int64_t>(file.size()));
  TPngGraphic g;
  EXPECT_THROW(g.ReadFromStream(s), platform::EReadError);
}

TEST(PngRead, PaletteOfMoreThan256EntriesIsCut) {
  std::vector<png_color> big(300);
  for (int i = 0; i < 300; ++i) big[i] = {static_cast<uint8_t>(i), 1, static_cast<uint8_t>(i / 2)};
  LOGPALETTE record;
  // Filled with a pattern so that a field the function leaves unset is noticed; the zero in
  // peFlags has to be written.
  std::memset(&record, 0xAB, sizeof record);
  PngPaletteToLogPalette(big.data(), record, 300);
  EXPECT_EQ(record.palVersion, 0x300);
  EXPECT_EQ(record.palNumEntries, 256);
  EXPECT_EQ(record.palPalEntry[255].peRed, 255);
  // Entry 255 has blue 255 / 2 = 127, so the last entry kept is the source's own entry 255.
  EXPECT_EQ(record.palPalEntry[255].peBlue, 127);
  EXPECT_EQ(record.palPalEntry[255].peFlags, 0);
}

TEST(PngGraphic, DefaultsAndSingleImage) {
  TPngGraphic g;
  EXPECT_DOUBLE_EQ(g.Gamma, 0.5);
  EXPECT_EQ(g.BackgroundColor, 0u);
  EXPECT_EQ(g.TransparentColor, 0u);
  EXPECT_FALSE(g.UseOwnBackground);
  EXPECT_EQ(g.CompressionLevel, 1);
  EXPECT_TRUE(g.Interlaced);
  EXPECT_FALSE(g.WriteBackground);
  EXPECT_FALSE(g.WriteTransparency);
  TMemoryStream s;
  // The stream is empty, so the count of 1 cannot come from its contents.
  EXPECT_EQ(g.ImageCount(s), 1);
  try {
    g.AppendToStream(s);
    ADD_FAILURE();
  } catch (const EZodozuduError& e) {
    EXPECT_EQ(e.Message(), "The TPngGraphic format does not support multiple images");
  }
}

// Writes the fuzz target's seed files (fuzz/corpus/fuzz_png): every format the writer makes,
// and the depths, colour types and chunks only other writers make. Disabled in normal runs;
// regenerate with
//   ZQ_SOURCE_DIR=<source folder> imaging_tests --gtest_also_run_disabled_tests
//     --gtest_filter='PngFuzzSeeds*'
TEST(PngFuzzSeeds, DISABLED_Generate) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "ZQ_SOURCE_DIR names the source folder";
  const std::string folder = std::string(source) + "/fuzz/corpus/fuzz_png";
  // The assertions return from this lambda and not from the test, so one failed file is reported
  // and the remaining ones are still written. The folder must exist already, as fopen does not
  // create it.
  const auto save = [&](const std::string& name, const Bytes& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    FILE* f = std::fopen((folder + "/" + name + ".png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // Indexed by the TImageFormat value, so the order must follow the enumeration from ifBlackWhite
  // to ifRgb24.
  static const char* const names[] = {"bw", "gray16", "gray256", "color16", "color256", "rgb24"};
  for (int f = ifBlackWhite; f <= ifRgb24; ++f)
    for (bool interlaced : {false, true}) {
      TPngGraphic g;
      g.NewImage(7, 5, static_cast<TImageFormat>(f), nullptr, 72, 72);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) g.SetPixels(x, y, MakeRgb(x * 36, y * 60, (x + y) * 20));
      g.Interlaced = interlaced;
      g.WriteBackground = true;
      g.WriteTransparency = f == ifColor16 || f == ifColor256 || f == ifRgb24;
      // Read back after the pixels are set, because a paletted format may have stored a different
      // colour from the one asked for. This way at least one pixel matches the transparent colour.
      g.TransparentColor = g.Pixels(1, 1);
      TMemoryStream s;
      g.WriteToStream(s);
      save(std::string("class_") + names[f] + (interlaced ? "_adam7" : ""), s.Bytes());
    }
  const struct {
    const char* name;
    int depth, type;
  } others[] = {{"gray2", 2, PNG_COLOR_TYPE_GRAY},          {"palette2", 2, PNG_COLOR_TYPE_PALETTE},
                {"palette1", 1, PNG_COLOR_TYPE_PALETTE},    {"gray16bit", 16, PNG_COLOR_TYPE_GRAY},
                {"rgb16bit", 16, PNG_COLOR_TYPE_RGB},       {"ga8", 8, PNG_COLOR_TYPE_GRAY_ALPHA},
                {"ga16bit", 16, PNG_COLOR_TYPE_GRAY_ALPHA}, {"rgba8", 8, PNG_COLOR_TYPE_RGB_ALPHA},
                {"rgba16bit", 16, PNG_COLOR_TYPE_RGB_ALPHA}};
  for (const auto& o : others)
    for (bool interlaced : {false, true}) {
      FixtureSpec spec = Pattern(o.depth, o.type, interlaced, 6, 5);
      // One value serves both kinds of file: colour images use 10, 20, 30 and grey ones use 40.
      if (o.type & PNG_COLOR_MASK_ALPHA) spec.background = png_color_16{0, 10, 20, 30, 40};
      // Entry 0 is fully transparent and entry 1 about half. Two values also fit the 1-bit
      // palette, which has just two entries.
      if (o.type == PNG_COLOR_TYPE_PALETTE) spec.transAlpha = {0, 128};
      save(std::string("libpng_") + o.name + (interlaced ? "_adam7" : ""), pngtest::MakePng(spec));
    }
  FixtureSpec srgb = Pattern(8, PNG_COLOR_TYPE_RGB, false, 4, 4);
  // Without gAMA the sRGB chunk is the sole gamma information, the case in which the reader leaves
  // Gamma alone.
  srgb.gamma.reset();
  srgb.srgbIntent = PNG_sRGB_INTENT_PERCEPTUAL;
  srgb.physX = 3780;
  srgb.physY = 3780;
  save("libpng_srgb_phys", pngtest::MakePng(srgb));
  FixtureSpec trns = Pattern(8, PNG_COLOR_TYPE_GRAY, false, 4, 4);
  // Grey 3 occurs once in the 4 x 4 pattern, at (0, 1), so the seed has exactly one transparent
  // pixel.
  trns.transColor = png_color_16{0, 0, 0, 0, 3};
  save("libpng_gray_trns", pngtest::MakePng(trns));
}
