// Writing PNG files: header, chunks and their order, samples of every format, interlacing,
// resolution, background, transparency, compression levels, warnings and failing streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "Dialogs.h"
#include "ZeVerIr.h"
#include "test_png_util.h"
#include "test_pictures.h"

using pngtest::Be16;
using pngtest::Be32;
using pngtest::Bytes;
using pngtest::ChunkTypes;
using pngtest::FindChunk;

namespace {

using testpics::Written;

// Distinct values in every pixel of the picture (palette indexes within the palette).
void FillPattern(TDibGraphic& g) {
  const int w = g.GetWidth(), h = g.GetHeight();
  if (g.ImageFormat == ifRgb24) {
    // The casts wrap modulo 256 and each channel has its own formula, so swapped channels or a
    // shifted row show up in a comparison. Pixel (4, 2) becomes red 70, green 58, blue 113; at
    // (12, 8) blue is 437, stored as 181.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        g.SetPixels(x, y,
                    MakeRgb(static_cast<uint8_t>(x * 17 + y), static_cast<uint8_t>(y * 29),
                            static_cast<uint8_t>(x * 3 + y * 50 + 1)));
    return;
  }
  // The index must stay below both what the pixel's bits can hold and what the palette has, so the
  // smaller one is the modulus. With two levels the formula gives a checkerboard, because 5 and 3
  // are both odd.
  const int levels = std::min<int>(1 << BitsPerPixelOf(g.ImageFormat), g.LogPalette.palNumEntries);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      g.SetPaletteIndex(x, y, static_cast<uint32_t>((x * 5 + y * 3) % levels));
}

// Builds a palette whose entries all differ, since red falls by one at each step: entry 0 is (255,
// 0, 5), entry 1 is (254, 7, 18). The count must not exceed 256. The flags byte stays 0, which
// matters where whole entries are compared with memcmp.
LOGPALETTE CustomPalette(int count) {
  LOGPALETTE p{};
  p.palVersion = 0x300;
  p.palNumEntries = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i)
    p.palPalEntry[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                        static_cast<uint8_t>(i * 13 + 5), 0};
  return p;
}

struct FormatCase {
  TImageFormat format;
  bool interlaced;
};

// The array is indexed by the format's enum value, so its order must follow TImageFormat. Google
// Test needs unique names made of letters, digits and underscores; Color16 with interlacing
// becomes "Color16_Adam7".
std::string CaseName(const testing::TestParamInfo<FormatCase>& info) {
  static const char* const names[] = {"BlackWhite", "Gray16",   "Gray256",
                                      "Color16",    "Color256", "Rgb24"};
  return std::string(names[info.param.format]) + (info.param.interlaced ? "_Adam7" : "_Plain");
}

// Holds no state of its own; it only hands the format and the interlace flag to the test body.
class PngWriteFormats : public testing::TestWithParam<FormatCase> {};

}  // namespace

TEST(PngWrite, DefaultTrueColourAt96Dpi) {
  TPngGraphic g;
  g.NewImage(5, 3, ifRgb24, nullptr, 96, 96);
  FillPattern(g);
  // The stream is written from its position on and left after the last byte.
  TMemoryStream s;
  // Three bytes ahead of the picture reveal a writer that rewinds the stream or assumes that it
  // starts at zero.
  s.WriteBuffer("abc", 3);
  g.WriteToStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  Bytes all = s.Bytes();
  ASSERT_GT(all.size(), 3u);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 3), "abc");
  // The chunk helpers count from the signature, so the prefix has to be cut off first.
  const Bytes file(all.begin() + 3, all.end());

  EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "gAMA", "pHYs", "IDAT", "IEND"}));
  const auto chunks = pngtest::Chunks(file);
  const Bytes& ihdr = FindChunk(chunks, "IHDR")->data;
  EXPECT_EQ(Be32(&ihdr[0]), 5u);
  EXPECT_EQ(Be32(&ihdr[4]), 3u);
  EXPECT_EQ(ihdr[8], 8);   // bit depth
  EXPECT_EQ(ihdr[9], 2);   // RGB
  EXPECT_EQ(ihdr[10], 0);  // compression
  EXPECT_EQ(ihdr[11], 0);  // filter
  EXPECT_EQ(ihdr[12], 1);  // Adam7
  // gAMA stores the gamma times 100000, so this is 0.5, the value written when the test sets none.
  EXPECT_EQ(Be32(FindChunk(chunks, "gAMA")->data.data()), 50000u);
  const Bytes& phys = FindChunk(chunks, "pHYs")->data;
  // 96 dots per inch divided by 0.0254 metres gives 3779.53, rounded to 3780. The ninth byte of
  // the chunk is the unit, where 1 means the metre.
  EXPECT_EQ(Be32(&phys[0]), 3780u);
  EXPECT_EQ(Be32(&phys[4]), 3780u);
  EXPECT_EQ(phys[8], 1);
  // zlib's header names its level class: 1 is "fast" (levels 2 to 5).
  EXPECT_EQ(FindChunk(chunks, "IDAT")->data[1] >> 6, 1);

  // The raw decoder undoes the interlacing but converts no sample, so its rows can be indexed by x
  // and y directly.
  const auto raw = pngtest::DecodeRaw(file);
  ASSERT_TRUE(raw.ok);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Pixels packs red in bits 16 to 23 and blue in the lowest byte, while the file stores red
      // first.
      const uint32_t c = g.Pixels(x, y);
      EXPECT_EQ(raw.rows[y][3 * x], (c >> 16) & 0xFF) << x << "," << y;
      EXPECT_EQ(raw.rows[y][3 * x + 1], (c >> 8) & 0xFF);
      EXPECT_EQ(raw.rows[y][3 * x + 2], c & 0xFF);
    }
}

TEST_P(PngWriteFormats, SamplesPaletteAndReadBack) {
  const auto [format, interlaced] = GetParam();
  TPngGraphic g;
  LOGPALETTE palette{};
  // A null palette makes NewImage use its default for the format. The comma operator in the next
  // lines puts both assignments under the one condition, so the pointer is set only when the
  // palette has been filled.
  const LOGPALETTE* use = nullptr;
  if (format == ifColor16) palette = CustomPalette(16), use = &palette;
  if (format == ifColor256) palette = CustomPalette(256), use = &palette;
  if (format == ifBlackWhite) {
    // White first: the stored bits are written as grey levels as they stand.
    palette = CustomPalette(2);
    palette.palPalEntry[0] = {255, 255, 255, 0};
    palette.palPalEntry[1] = {0, 0, 0, 0};
    use = &palette;
  }
  g.NewImage(13, 9, format, use, 72, 72);
  FillPattern(g);
  g.Interlaced = interlaced;
  g.Gamma = 1 / 2.2;  // a file gamma that reading back does not correct
  const Bytes file = Written(g);

  const auto raw = pngtest::DecodeRaw(file);
  ASSERT_TRUE(raw.ok);
  const int bits = BitsPerPixelOf(format);
  // A true-colour pixel has 24 bits but three samples of 8, and the PNG depth counts bits per
  // sample.
  EXPECT_EQ(raw.bitDepth, bits > 8 ? 8 : bits);
  EXPECT_EQ(raw.colorType, PngColorTypeOf(format));
  EXPECT_EQ(raw.interlace, interlaced ? 1 : 0);
  const auto chunks = pngtest::Chunks(file);
  const pngtest::Chunk* plte = FindChunk(chunks, "PLTE");
  // Only the two colour-indexed formats carry a PLTE chunk. The black and white picture has a
  // custom palette too, yet it is written as grey and its palette is left out.
  if (format == ifColor16 || format == ifColor256) {
    ASSERT_NE(plte, nullptr);
    // Each entry takes three bytes, red, green, blue, without the flags: 48 bytes for 16 entries,
    // 768 for 256.
    ASSERT_EQ(plte->data.size(), 3u * palette.palNumEntries);
    for (int i = 0; i < palette.palNumEntries; ++i) {
      EXPECT_EQ(plte->data[3 * i], palette.palPalEntry[i].peRed);
      EXPECT_EQ(plte->data[3 * i + 1], palette.palPalEntry[i].peGreen);
      EXPECT_EQ(plte->data[3 * i + 2], palette.palPalEntry[i].peBlue);
    }
  } else {
    EXPECT_EQ(plte, nullptr);
  }
  // The rows are still packed as in the file, so the way to fetch a sample depends on the format:
  // 13 pixels take 2 bytes at one bit, 7 at four bits, 13 at eight and 39 in true colour.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) {
      const uint8_t* row = raw.rows[y].data();
      switch (format) {
        case ifBlackWhite:
          EXPECT_EQ(Get1BitPixel(row, x), g.PaletteIndex(x, y));
          break;
        case ifGray16:
        case ifColor16:
          EXPECT_EQ(Get4BitPixel(row, x), g.PaletteIndex(x, y));
          break;
        case ifGray256:
        case ifColor256:
          EXPECT_EQ(row[x], g.PaletteIndex(x, y));
          break;
        case ifRgb24:
          EXPECT_EQ(MakeRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]), g.Pixels(x, y));
          break;
      }
    }

  TPngGraphic back;
  TMemoryStream in(file.data(), static_cast<int64_t>(file.size()));
  back.ReadFromStream(in);
  ASSERT_EQ(back.ImageFormat, format);
  EXPECT_EQ(back.GetWidth(), 13);
  EXPECT_EQ(back.GetHeight(), 9);
  // 72 dpi is stored as 2835 pixels per metre, which is 72.009 dpi on the way back, so the reader
  // has to round to get the same number.
  EXPECT_EQ(back.XDpi(), 72);
  if (format == ifColor16 || format == ifColor256) {
    EXPECT_EQ(back.LogPalette.palNumEntries, palette.palNumEntries);
    EXPECT_EQ(
        std::memcmp(back.LogPalette.palPalEntry, palette.palPalEntry, 4u * palette.palNumEntries),
        0);
  } else if (format != ifRgb24) {
    // A grey file has no palette to restore, so the reader supplies the default one for the
    // format, even for the black and white picture that was written with its white entry first.
    EXPECT_EQ(std::memcmp(&back.LogPalette, DefaultPalette[format],
                          LogPaletteSize(DefaultPalette[format]->palNumEntries)),
              0);
  }
  // Indexed pictures are compared by index and not by colour, because the grey formats do not
  // carry their palette through the file.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x)
      if (format == ifRgb24)
        EXPECT_EQ(back.Pixels(x, y), g.Pixels(x, y)) << x << "," << y;
      else
        EXPECT_EQ(back.PaletteIndex(x, y), g.PaletteIndex(x, y)) << x << "," << y;
}

// Every format runs once plain and once interlaced, because Adam7 splits the rows into passes
// whose widths seldom fill whole bytes at the low bit depths.
INSTANTIATE_TEST_SUITE_P(AllFormats, PngWriteFormats,
                         testing::Values(FormatCase{ifBlackWhite, false},
                                         FormatCase{ifBlackWhite, true},
                                         FormatCase{ifGray16, false}, FormatCase{ifGray16, true},
                                         FormatCase{ifGray256, false}, FormatCase{ifGray256, true},
                                         FormatCase{ifColor16, false}, FormatCase{ifColor16, true},
                                         FormatCase{ifColor256, false},
                                         FormatCase{ifColor256, true}, FormatCase{ifRgb24, false},
                                         FormatCase{ifRgb24, true}),
                         CaseName);

// The values are dpi / 0.0254 rounded to the nearest integer. 72 gives 2834.65 and must go up, 300
// gives 11811.02 and must go down, so neither truncating nor rounding up passes.
TEST(PngWrite, ResolutionInPixelsPerMetre) {
  const struct {
    uint16_t dpi;
    uint32_t ppm;
  } cases[] = {{72, 2835}, {96, 3780}, {150, 5906}, {300, 11811}};
  for (const auto& c : cases) {
    TPngGraphic g;
    g.NewImage(2, 2, ifGray256, nullptr, c.dpi, c.dpi);
    const auto chunks = pngtest::Chunks(Written(g));
    const Bytes& phys = FindChunk(chunks, "pHYs")->data;
    EXPECT_EQ(Be32(&phys[0]), c.ppm) << c.dpi;
    EXPECT_EQ(Be32(&phys[4]), c.ppm) << c.dpi;
  }
}

TEST(PngWrite, CompressionLevelChoosesZlibLevel) {
  // zlib's header holds the level class: 0 for level 1, 1 for 2..5, 2 for 6 (libpng's
  // default), 3 for 7..9.
  const struct {
    // The setting is not itself a zlib level: 2 already selects the highest class, and 7 ends in
    // the class of libpng's default.
    uint8_t setting;
    int levelClass;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {7, 2}};
  for (const auto& c : cases) {
    TPngGraphic g;
    g.NewImage(40, 30, ifRgb24, nullptr, 0, 0);
    FillPattern(g);
    g.CompressionLevel = c.setting;
    const auto chunks = pngtest::Chunks(Written(g));
    // The class sits in the top two bits of the second byte of the zlib stream, which starts the
    // first IDAT chunk; 0x9C, for example, gives 2. The setting is widened to int so that a
    // failure prints a number and not a character.
    EXPECT_EQ(FindChunk(chunks, "IDAT")->data[1] >> 6, c.levelClass) << int{c.setting};
  }
}

TEST(PngWrite, TransparencyChunks) {
  {
    TPngGraphic g;
    g.NewImage(4, 4, ifColor16, nullptr, 0, 0);
    g.WriteTransparency = true;
    g.TransparentColor = MakeRgb(5, 168, 5);  // nearest to entry 2 (0, 170, 0)
    const auto chunks = pngtest::Chunks(Written(g));
    // A palette picture gets one alpha byte per entry: 255 is opaque, and the single 0 marks the
    // entry nearest to the requested colour. (5, 168, 5) is not in the palette itself, so an exact
    // match would not find it.
    Bytes expected(16, 255);
    expected[2] = 0;
    ASSERT_NE(FindChunk(chunks, "tRNS"), nullptr);
    EXPECT_EQ(FindChunk(chunks, "tRNS")->data, expected);
  }
  {
    TPngGraphic g;
    g.NewImage(4, 4, ifColor256, nullptr, 0, 0);
    g.WriteTransparency = true;
    g.TransparentColor = MakeRgb(0, 0, 255);  // entry 32
    const auto chunks = pngtest::Chunks(Written(g));
    Bytes expected(256, 255);
    expected[32] = 0;
    ASSERT_NE(FindChunk(chunks, "tRNS"), nullptr);
    EXPECT_EQ(FindChunk(chunks, "tRNS")->data, expected);
  }
  {
    TPngGraphic g;
    g.NewImage(4, 4, ifRgb24, nullptr, 0, 0);
    g.WriteTransparency = true;
    g.TransparentColor = MakeRgb(0x12, 0x34, 0x56);
    const auto chunks = pngtest::Chunks(Written(g));
    ASSERT_NE(FindChunk(chunks, "tRNS"), nullptr);
    // Without a palette the colour is stored as it is, as three big-endian 16-bit samples. The
    // 8-bit values stay in the low bytes and are not scaled up.
    EXPECT_EQ(FindChunk(chunks, "tRNS")->data, (Bytes{0, 0x12, 0, 0x34, 0, 0x56}));
  }
}

TEST(PngWrite, GreyTransparencyIsRefusedBeforeAnyByte) {
  for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256}) {
    TPngGraphic g;
    g.NewImage(3, 3, f, nullptr, 0, 0);
    g.WriteTransparency = true;
    TMemoryStream s;
    // Two bytes already in the stream let the checks below tell an untouched stream from one that
    // was cleared or rewound.
    s.WriteBuffer("xy", 2);
    try {
      g.WriteToStream(s);
      // Reached only when the write returns normally; the failure is recorded and the loop goes on
      // to the next format.
      ADD_FAILURE() << "no error for format " << int{f};
    } catch (const EPNGError& e) {
      EXPECT_EQ(e.Message(),
                "Gray scale transparent PNG images are not supported.\r"
                "Use the ifColor16 or ifColor256 image format instead.");
    }
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(PngWrite, BackgroundChunks) {
  {
    // 128 lies nearer to grey 136 (entry 8) than to 119 (entry 7).
    TPngGraphic g;
    g.NewImage(2, 2, ifGray16, nullptr, 0, 0);
    g.WriteBackground = true;
    g.BackgroundColor = MakeRgb(128, 128, 128);
    const auto chunks = pngtest::Chunks(Written(g));
    ASSERT_NE(FindChunk(chunks, "bKGD"), nullptr);
    // In a grey file the background is one 16-bit sample at the image's own depth, so the value is
    // the 4-bit level 8 and not the 8-bit grey 136. The distances are 8 to entry 8 and 9 to entry
    // 7.
    EXPECT_EQ(Be16(FindChunk(chunks, "bKGD")->data.data()), 8);
  }
  {
    TPngGraphic g;
    g.NewImage(2, 2, ifRgb24, nullptr, 0, 0);
    g.WriteBackground = true;
    g.BackgroundColor = MakeRgb(0x10, 0x20, 0xFF);
    const auto chunks = pngtest::Chunks(Written(g));
    ASSERT_NE(FindChunk(chunks, "bKGD"), nullptr);
    EXPECT_EQ(FindChunk(chunks, "bKGD")->data, (Bytes{0, 0x10, 0, 0x20, 0, 0xFF}));
  }
  {
    TPngGraphic g;
    g.NewImage(2, 2, ifColor16, nullptr, 0, 0);
    g.WriteBackground = true;
    g.BackgroundColor = MakeRgb(255, 128, 128);  // nearest entry 12 (255, 85, 85)
    const auto chunks = pngtest::Chunks(Written(g));
    ASSERT_NE(FindChunk(chunks, "bKGD"), nullptr);
    // For a palette image the chunk is a single index byte. The braces make a vector of one
    // element with the value 12, not of twelve elements.
    EXPECT_EQ(FindChunk(chunks, "bKGD")->data, Bytes{12});
  }
}

TEST(PngWrite, ChunkOrderWithEverything) {
  TPngGraphic g;
  g.NewImage(6, 6, ifColor256, nullptr, 0, 0);
  g.WriteBackground = true;
  g.WriteTransparency = true;
  // PNG requires tRNS and bKGD to follow PLTE, gAMA to precede it, and all of them to precede
  // IDAT. ChunkTypes folds neighbouring IDAT chunks into one, so the list does not depend on how
  // the data is split.
  EXPECT_EQ(ChunkTypes(Written(g)), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS",
                                                              "bKGD", "pHYs", "IDAT", "IEND"}));
}

TEST(PngWrite, WarningGoesToTheBoxAndWritingGoesOn) {
  // Sixteen alpha values for a palette of two entries: libpng warns and leaves tRNS out.
  TPngGraphic g;
  LOGPALETTE two = CustomPalette(2);
  g.NewImage(4, 4, ifColor16, &two, 0, 0);
  g.WriteTransparency = true;
  // The recorder must exist before the write, because it is what collects the message boxes shown
  // meanwhile.
  platform::MessageRecorder boxes;
  const Bytes file = Written(g);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "PNG Error");
  EXPECT_EQ(boxes.shown[0].kind, platform::MsgKind::Warning);
  EXPECT_EQ(boxes.shown[0].buttons, platform::MsgButtons::Ok);
  EXPECT_EQ(boxes.shown[0].text, "Invalid number of transparent colors specified");
  EXPECT_EQ(FindChunk(pngtest::Chunks(file), "tRNS"), nullptr);
  EXPECT_TRUE(pngtest::DecodeRaw(file).ok);
}

namespace {

// Takes Limit bytes, then either raises the platform's write error or takes nothing.
class FullDisk : public TMemoryStream {
 public:
  FullDisk(int64_t Limit, bool Raise) : limit_(Limit), raise_(Raise) {}
  // The bytes held so far are the measure of the room left, so this suits a stream that is only
  // appended to. With a limit of 20 and 16 bytes held, a call for 13 either throws and stores
  // nothing, or stores 4 and returns 4.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = limit_ - Size();
    if (Count <= room) return TMemoryStream::Write(Buffer, Count);
    if (raise_) throw platform::EWriteError();
    return TMemoryStream::Write(Buffer, room > 0 ? room : 0);
  }

 private:
  int64_t limit_;
  bool raise_;
};

}  // namespace

TEST(PngWrite, FullDiskEndsTheWrite) {
  TPngGraphic g;
  g.NewImage(64, 64, ifRgb24, nullptr, 0, 0);
  FillPattern(g);
  // The limits stop the write in different places: 0 at the signature, 20 inside IHDR, which ends
  // at byte 33, and 200 beyond the 70 bytes of signature, IHDR, gAMA and pHYs. The same picture is
  // written each time, so a failed write must leave it usable.
  for (int64_t limit : {int64_t{0}, int64_t{20}, int64_t{200}}) {
    FullDisk raising(limit, true);
    // The stream's own exception has to reach the caller with its type kept, while a short count,
    // which throws nothing by itself, must be turned into an EPNGError.
    EXPECT_THROW(g.WriteToStream(raising), platform::EWriteError) << limit;
    FullDisk shortCount(limit, false);
    try {
      g.WriteToStream(shortCount);
      ADD_FAILURE() << "a short write reported as success, limit " << limit;
    } catch (const EPNGError& e) {
      EXPECT_EQ(e.Message(), "Write Error");
    }
  }
}

TEST(PngWrite, ColourTypeOfFormats) {
  // The numbers are those of the PNG header: 0 is grey, 2 is RGB and 3 is palette.
  EXPECT_EQ(PngColorTypeOf(ifBlackWhite), 0);
  EXPECT_EQ(PngColorTypeOf(ifGray256), 0);
  EXPECT_EQ(PngColorTypeOf(ifColor16), 3);
  EXPECT_EQ(PngColorTypeOf(ifRgb24), 2);
  try {
    // The valid formats run from 0 to 5, so 6 is the first value past them.
    PngColorTypeOf(static_cast<TImageFormat>(6));
    ADD_FAILURE();
  } catch (const EZodozuduError& e) {
    EXPECT_EQ(e.Message(), "Internal error: Invalid image format");
  }
}
