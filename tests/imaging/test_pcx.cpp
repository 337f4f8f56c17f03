// The PCX codec and TPcxGraphic: plane-line decoding with carried runs, "trunc", the 0xFF fill,
// the encoder, the five layouts, header and trailer errors, every picture format written and
// read back, the 1-bit palette rule, the resolution words and a PCX inside a larger stream.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "RiDivEd.h"
#include "RiVov.h"
#include "bmc/pcx.h"
#include "test_tga_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PcxSpec {
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits_per_plane = 8;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t xdpi = 0, ydpi = 0;
  uint8_t planes = 1;
  uint16_t bytes_per_line = 2;
};

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

Bytes Header(const PcxSpec& s) {
  Bytes h(128, 0);
  h[0] = s.manufacturer;
  h[1] = s.version;
  h[2] = s.encoding;
  h[3] = s.bits_per_plane;
  Put16(h, 4, s.xmin);
  Put16(h, 6, s.ymin);
  Put16(h, 8, s.xmax);
  Put16(h, 10, s.ymax);
  Put16(h, 12, s.xdpi);
  Put16(h, 14, s.ydpi);
  h[65] = s.planes;
  Put16(h, 66, s.bytes_per_line);
  Put16(h, 68, 1);
  return h;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A palette trailer whose entry i is (i, 255 - i, i / 2).
Bytes Trailer(uint8_t marker = 12) {
  Bytes t{marker};
  for (int i = 0; i < 256; ++i) {
    t.push_back(static_cast<uint8_t>(i));
    t.push_back(static_cast<uint8_t>(255 - i));
    t.push_back(static_cast<uint8_t>(i / 2));
  }
  return t;
}

struct Decoded {
  BmcStatus status = BMC_OK;
  BmcInfo info{};
  BmcRgb palette[256]{};
  Bytes pixels;  // bottom row first
  int64_t stride = 0;
  // The row counted from the top, as the file stores it.
  const uint8_t* Row(int top) const {
    return pixels.data() + (info.height - 1 - top) * stride;
  }
};

Decoded Decode(const Bytes& file, const char* options = "") {
  Decoded d;
  TMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  BmcHandle h = static_cast<platform::TStream*>(&stream);
  std::memset(&d.info, 0, sizeof d.info);
  if ((d.status = bmc_read_header("File.pcx", h, BMC_FILETYPE_PCX, &d.info, options))) return d;
  if (d.info.bits_per_pixel != 24 &&
      (d.status = bmc_read_colormap(h, BMC_FILETYPE_PCX, &d.info, d.palette)))
    return d;
  d.stride = bmc_row_bytes(d.info.width, d.info.bits_per_pixel);
  d.pixels.assign(static_cast<size_t>(d.stride * d.info.height), 0xAB);
  d.status = bmc_read_data(h, BMC_FILETYPE_PCX, &d.info, d.pixels.data());
  return d;
}

Bytes Save(TDibGraphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

void Load(TDibGraphic& g, const Bytes& file) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  g.ReadFromStream(s);
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EBmcError& e) {
    return "EBmcError: " + e.Message();
  } catch (const platform::Exception& e) {
    return "Exception: " + e.Message();
  }
  return "no exception";
}

// A picture with a pattern that has runs and single bytes in every row.
void Fill(TDibGraphic& g) {
  for (int y = 0; y < g.Height(); ++y) {
    uint8_t* row = g.ScanLine(y);
    const int64_t used = (int64_t{g.Width()} * g.Header.biBitCount + 7) / 8;
    for (int64_t i = 0; i < used; ++i)
      row[i] = static_cast<uint8_t>(i < 5 ? 0xC7 : (i * 7 + y * 13) / 3);
    // Bits past the last pixel stay 0, as NewImage made them.
    const int rest = static_cast<int>((int64_t{g.Width()} * g.Header.biBitCount) % 8);
    if (rest) row[used - 1] &= static_cast<uint8_t>(0xFF << (8 - rest));
  }
}

void ExpectSamePixels(const TDibGraphic& a, const TDibGraphic& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.RowBytes, b.RowBytes);
  const int64_t used = (int64_t{a.Width()} * a.Header.biBitCount + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(used)), 0)
        << "row " << y;
}

// ---- line routines ---------------------------------------------------------------------------

TEST(PcxCodec, DecodeLineCarriesARunIntoTheNextLine) {
  const Bytes input = {0xC5, 0x07, 0x01, 0xC0, 0x55, 0x02};
  TMemoryStream s(input.data(), static_cast<int64_t>(input.size()));
  BmcReadAhead* ra = bmc_readahead_new(static_cast<platform::TStream*>(&s));
  ASSERT_NE(ra, nullptr);
  int32_t count = 0;
  uint8_t byte = 0;
  uint8_t first[3], second[4];
  pcx_decode_line(ra, first, 3, &count, &byte);
  EXPECT_EQ(Bytes(first, first + 3), (Bytes{7, 7, 7}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(byte, 7);
  // Two carried 7s, then 0x01; 0xC0 0x55 is a run of nothing; then 0x02.
  pcx_decode_line(ra, second, 4, &count, &byte);
  EXPECT_EQ(Bytes(second, second + 4), (Bytes{7, 7, 1, 2}));
  EXPECT_EQ(count, 0);
  // Past the end of the input every byte is 0xFF, a run of 63: 5 bytes leave 58 carried.
  uint8_t tail[5];
  pcx_decode_line(ra, tail, 5, &count, &byte);
  EXPECT_EQ(Bytes(tail, tail + 5), Bytes(5, 0xFF));
  EXPECT_EQ(count, 58);
  EXPECT_EQ(byte, 0xFF);
  bmc_readahead_free(ra);
}

TEST(PcxCodec, EncodeLine) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x01, 0xC5, 0x02, 0x02}, {0x01, 0xC1, 0xC5, 0xC2, 0x02}},
      {Bytes(100, 0x33), {0xFF, 0x33, 0xE5, 0x33}},
      {{0xBF, 0xC0, 0xC0}, {0xBF, 0xC2, 0xC0}},
      {Bytes(63, 0), {0xFF, 0x00}},
      {Bytes(64, 0), {0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes out(2 * c.in.size());
    int32_t length = -1;
    pcx_encode_line(c.in.data(), static_cast<int32_t>(c.in.size()), out.data(), &length);
    out.resize(static_cast<size_t>(length));
    EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
  }
  EXPECT_EQ(pcx_run_length(Bytes(70, 1).data(), 70), 63);
  EXPECT_EQ(pcx_run_length(Bytes{4, 4, 5}.data(), 3), 2);
  EXPECT_EQ(pcx_run_length(Bytes{4, 4}.data(), 1), 1);
}

TEST(PcxCodec, SpreadPlaneBits) {
  uint8_t out[4] = {0x01, 0, 0, 0};
  // Bits 7 and 0 (pixels 0 and 7) of plane 1, then bit 6 (pixel 1) of plane 3.
  pcx_spread_plane_bits(0x81, 0x22, out);
  pcx_spread_plane_bits(0x40, 0x88, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x29, 0, 0, 0x02}));
  EXPECT_EQ(bmc_brightness(BmcRgb{1, 2, 3}), 30 + 120 + 30);
}

// ---- reading ---------------------------------------------------------------------------------

TEST(PcxCodec, RunsCrossPlaneLinesUnlessTrunc) {
  PcxSpec spec;
  spec.xmax = 3;
  spec.ymax = 1;
  spec.bytes_per_line = 4;
  // A run of 6 over a 4-byte line: two 7s carry into the second row.
  const Bytes file = Cat(Cat(Header(spec), {0xC6, 0x07, 0x01, 0x02}), Trailer());
  const Decoded carried = Decode(file);
  ASSERT_EQ(carried.status, 0);
  EXPECT_EQ(Bytes(carried.Row(0), carried.Row(0) + 4), (Bytes{7, 7, 7, 7}));
  EXPECT_EQ(Bytes(carried.Row(1), carried.Row(1) + 4), (Bytes{7, 7, 1, 2}));
  const Decoded cut = Decode(file, "trunc");
  ASSERT_EQ(cut.status, 0);
  EXPECT_EQ(Bytes(cut.Row(1), cut.Row(1) + 4), (Bytes{1, 2, 12, 0}));  // then the trailer's bytes
}

TEST(PcxCodec, InputEndingEarlyFillsWith0xFF) {
  PcxSpec spec;
  spec.bits_per_plane = 8;
  spec.planes = 3;
  spec.xmax = 3;
  spec.ymax = 3;
  spec.bytes_per_line = 4;
  // Two of four rows: each plane line a run of 4.
  Bytes file = Header(spec);
  for (int row = 0; row < 2; ++row)
    for (uint8_t v : {0x10, 0x20, 0x30}) file.insert(file.end(), {0xC4, v});
  const Decoded d = Decode(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.info.bits_per_pixel, 24);
  for (int top = 0; top < 4; ++top)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* px = d.Row(top) + 3 * x;
      const Bytes want = top < 2 ? Bytes{0x30, 0x20, 0x10} : Bytes{0xFF, 0xFF, 0xFF};
      EXPECT_EQ(Bytes(px, px + 3), want) << "row " << top << " pixel " << x;
    }
}

TEST(PcxCodec, LayoutsBecomePixels) {
  // 1 x 1: width 10, two bytes per line.
  PcxSpec one;
  one.bits_per_plane = 1;
  one.xmax = 9;
  one.bytes_per_line = 2;
  Decoded d = Decode(Cat(Header(one), {0xA5, 0xC1, 0xC0}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.info.bits_per_pixel, 1);
  EXPECT_EQ(Bytes(d.Row(0), d.Row(0) + 4), (Bytes{0xA5, 0xC0, 0xAB, 0xAB}));  // the rest as it was
  EXPECT_EQ(d.palette[0].red, 0);
  EXPECT_EQ(d.palette[1].blue, 255);

  // 4 x 1 with the 16 colours of the header.
  PcxSpec four;
  four.bits_per_plane = 4;
  four.xmax = 2;
  four.bytes_per_line = 2;
  Bytes file = Cat(Header(four), {0x12, 0x30});
  for (int i = 0; i < 48; ++i) file[16 + i] = static_cast<uint8_t>(i + 1);
  d = Decode(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.info.bits_per_pixel, 4);
  EXPECT_EQ(d.Row(0)[0], 0x12);
  EXPECT_EQ(d.Row(0)[1], 0x30);
  EXPECT_EQ(d.palette[15].red, 46);
  EXPECT_EQ(d.palette[15].blue, 48);

  // 1 x 4 (EGA), width 12: one whole plane byte and the top 4 bits of the second per plane.
  PcxSpec ega;
  ega.bits_per_plane = 1;
  ega.planes = 4;
  ega.xmax = 11;
  ega.bytes_per_line = 2;
  // Plane k gives bit k; the low four bits of each second byte lie past pixel 11 and must be
  // ignored. (0xFF is stored as a run of one.)
  d = Decode(Cat(Header(ega), {0x80, 0xC1, 0xFF, 0x40, 0x0F, 0x00, 0x80, 0xC1, 0xFF, 0x10}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.info.bits_per_pixel, 4);
  // Pixels 0..7: 9, A, then 8 (plane 3); pixels 8..11: 5, 1, 1, 9; the padding is cleared.
  EXPECT_EQ(Bytes(d.Row(0), d.Row(0) + 8),
            (Bytes{0x9A, 0x88, 0x88, 0x88, 0x51, 0x19, 0x00, 0x00}));
  EXPECT_EQ(d.stride, 8);

  // 8 x 1 with the trailer.
  PcxSpec eight;
  eight.xmax = 1;
  eight.bytes_per_line = 2;
  d = Decode(Cat(Cat(Header(eight), {0x05, 0xC1, 0xF0}), Trailer()));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.Row(0)[0], 5);
  EXPECT_EQ(d.Row(0)[1], 0xF0);
  EXPECT_EQ(d.palette[200].red, 200);
  EXPECT_EQ(d.palette[200].green, 55);
  EXPECT_EQ(d.palette[200].blue, 100);
}

TEST(PcxCodec, HeaderAndTrailerErrors) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    BmcStatus status;
  } cases[] = {
      {"valid", [](Bytes&) {}, 0},
      {"version 4 reads", [](Bytes& f) { f[1] = 4; }, 0},
      {"version 0 reads", [](Bytes& f) { f[1] = 0; }, 0},
      {"first byte 0x0B", [](Bytes& f) { f[0] = 0x0B; }, 5},
      {"version 6", [](Bytes& f) { f[1] = 6; }, 700},
      {"encoding 0", [](Bytes& f) { f[2] = 0; }, 701},
      {"bits 2 planes 1", [](Bytes& f) { f[3] = 2; }, 702},
      {"bits 8 planes 2", [](Bytes& f) { f[65] = 2; }, 702},
      {"ymax below ymin", [](Bytes& f) { f[6] = 5; }, 6},
      {"xmax below xmin", [](Bytes& f) { Put16(f, 4, 2); Put16(f, 8, 1); }, 6},
      {"header of 69 bytes", [](Bytes& f) { f.resize(69); }, 7},
      {"trailer marker 11", [](Bytes& f) { f[f.size() - 769] = 11; }, 703},
      {"too short for a trailer", [](Bytes& f) { f.resize(700); }, 703},
  };
  PcxSpec spec;
  spec.xmax = 1;
  spec.bytes_per_line = 2;
  const Bytes valid = Cat(Cat(Header(spec), {0x05, 0x06}), Trailer());
  for (const Case& c : cases) {
    Bytes file = valid;
    c.change(file);
    EXPECT_EQ(Decode(file).status, c.status) << c.name;
  }
  EXPECT_STREQ(bmc_error_text(700), "version number not 4 or 5");
  EXPECT_STREQ(bmc_error_text(701), "encoding mode not 1");
  EXPECT_STREQ(bmc_error_text(702), "unsupported bpp/plane / plane combination");
  EXPECT_STREQ(bmc_error_text(703), "corrupt file trailer");
  EXPECT_STREQ(bmc_error_text(704), "general error");
}

TEST(PcxCodec, LargestWindowAndZeroBytesPerLine) {
  PcxSpec spec;
  spec.xmin = 0;
  spec.xmax = 0xFFFF;
  spec.ymax = 0;
  spec.bytes_per_line = 0;
  TMemoryStream s;
  const Bytes file = Cat(Header(spec), Trailer());
  s.Write(file.data(), static_cast<int64_t>(file.size()));
  BmcInfo info{};
  BmcHandle h = static_cast<platform::TStream*>(&s);
  ASSERT_EQ(bmc_read_header("File.pcx", h, 1, &info, ""), 0);
  EXPECT_EQ(info.width, 65536);
  EXPECT_EQ(info.height, 1);
  Bytes row(static_cast<size_t>(bmc_row_bytes(65536, 8)));
  EXPECT_EQ(bmc_read_data(h, 1, &info, row.data()), 1);  // no line buffer for 0 bytes per line
}

// ---- writing ---------------------------------------------------------------------------------

TEST(PcxCodec, WriterRefusesWhatTheHeaderCannotHold) {
  uint8_t pixel[4] = {};
  BmcRgb palette[256] = {};
  TMemoryStream s;
  BmcHandle h = static_cast<platform::TStream*>(&s);
  struct Case {
    int32_t width, height, bits;
  } cases[] = {{65537, 1, 8}, {1, 65537, 8}, {65536, 1, 24}, {0, 1, 8}};
  for (const Case& c : cases) {
    BmcInfo info{};
    info.width = c.width;
    info.height = c.height;
    info.bits_per_pixel = c.bits;
    EXPECT_EQ(pcx_write("File.pcx", h, &info, palette, pixel, ""), 6) << c.width << "x" << c.height;
  }
  EXPECT_EQ(s.Size(), 0);
}

TEST(PcxCodec, TrueColourPlaneLines) {
  TPcxGraphic g;
  g.NewImage(1, 2, ifRgb24, nullptr, 0, 0);
  g.SetPixels(0, 0, 0x102030);
  g.SetPixels(0, 1, 0x405060);
  const Bytes file = Save(g);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66] | (file[67] << 8), 2);
  EXPECT_EQ(file[68], 1);
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()),
            (Bytes{0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00, 0x50, 0x00, 0x60, 0x00}));
}

TEST(PcxGraphic, EveryFormatWrittenAndReadBack) {
  struct Case {
    TImageFormat format;
    int width, height;
    TImageFormat loaded;
    int bits_per_plane, planes, bytes_per_line;
  } cases[] = {
      {ifBlackWhite, 21, 3, ifBlackWhite, 1, 1, 4},  {ifGray16, 5, 4, ifColor16, 4, 1, 4},
      {ifColor16, 130, 2, ifColor16, 4, 1, 66},     {ifGray256, 7, 3, ifColor256, 8, 1, 8},
      {ifColor256, 64, 65, ifColor256, 8, 1, 64},  {ifRgb24, 33, 5, ifRgb24, 8, 3, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatName(c.format));
    TPcxGraphic g;
    g.NewImage(c.width, c.height, c.format, nullptr, 0, 0);
    Fill(g);
    const Bytes file = Save(g);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[3], c.bits_per_plane);
    EXPECT_EQ(file[65], c.planes);
    EXPECT_EQ(file[66] | (file[67] << 8), c.bytes_per_line);
    EXPECT_EQ(file[8] | (file[9] << 8), c.width - 1);
    EXPECT_EQ(file[10] | (file[11] << 8), c.height - 1);
    if (c.format == ifColor256 || c.format == ifGray256) {
      EXPECT_EQ(file[file.size() - 769], 12);
    }
    TPcxGraphic back;
    Load(back, file);
    EXPECT_EQ(back.ImageFormat, c.loaded);
    ExpectSamePixels(g, back);
    if (c.format != ifRgb24 && c.format != ifBlackWhite) {
      ASSERT_EQ(back.LogPalette.palNumEntries, g.LogPalette.palNumEntries);
      EXPECT_EQ(std::memcmp(back.LogPalette.palPalEntry, g.LogPalette.palPalEntry,
                            4 * g.LogPalette.palNumEntries),
                0);
    }
  }
}

TEST(PcxGraphic, OneBitPaletteDecidesTheBits) {
  struct Case {
    uint8_t first, second;
    bool inverted;
  } cases[] = {{255, 0, true}, {0, 255, false}, {128, 128, false}};
  for (const Case& c : cases) {
    LOGPALETTE palette{};
    palette.palVersion = 0x300;
    palette.palNumEntries = 2;
    palette.palPalEntry[0] = {c.first, c.first, c.first, 0};
    palette.palPalEntry[1] = {c.second, c.second, c.second, 0};
    TPcxGraphic g;
    g.NewImage(16, 1, ifBlackWhite, &palette, 0, 0);
    g.ScanLine(0)[0] = 0x0F;
    g.ScanLine(0)[1] = 0x01;
    const Bytes file = Save(g);
    // Inverted, 0xF0 and 0xFE are stored as runs of one.
    const Bytes want = c.inverted ? Bytes{0xC1, 0xF0, 0xC1, 0xFE} : Bytes{0x0F, 0x01};
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), want) << int(c.first);
    TPcxGraphic back;
    Load(back, file);
    EXPECT_EQ(back.LogPalette.palPalEntry[0].peRed, 0);
    EXPECT_EQ(back.LogPalette.palPalEntry[1].peRed, 255);
    // Read back as (black, white), bit 1 is the brighter colour of the original.
    for (int x = 0; x < 16; ++x) {
      const bool bit = (g.ScanLine(0)[x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(back.Pixels(x, 0), (bit != c.inverted) ? 0xFFFFFFu : 0u) << int(c.first) << " " << x;
    }
  }
}

// ---- the class: resolution, position, registrations, errors ----------------------------------

TEST(PcxGraphic, ResolutionWordsAndStreamPosition) {
  TPcxGraphic g;
  g.NewImage(640, 480, ifRgb24, nullptr, 96, 96);
  TMemoryStream s;
  g.WriteToStream(s);
  EXPECT_EQ(s.Position(), 16);
  const Bytes& file = s.Bytes();
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 16), (Bytes{0x60, 0x00, 0x60, 0x00}));
  TPcxGraphic back;
  Load(back, file);
  EXPECT_EQ(back.ImageFormat, ifRgb24);
  EXPECT_EQ(back.Width(), 640);
  EXPECT_EQ(back.Height(), 480);
  EXPECT_EQ(back.XDpi(), 96);
  EXPECT_EQ(back.YDpi(), 96);

  // Words written by the codec alone (0) load as they are; other values likewise.
  Bytes zero = file;
  Put16(zero, 12, 0);
  Put16(zero, 14, 300);
  Load(back, zero);
  EXPECT_EQ(back.XDpi(), 0);
  EXPECT_EQ(back.YDpi(), 300);
}

TEST(PcxGraphic, LoadsFromAStreamPositionedAt100) {
  TPcxGraphic g;
  g.NewImage(9, 4, ifColor256, nullptr, 72, 150);
  Fill(g);
  const Bytes file = Save(g);
  Bytes outer(100, 0x0A);  // a first byte of 10 would look like a PCX of its own
  outer = Cat(outer, file);
  TMemoryStream s(outer.data(), static_cast<int64_t>(outer.size()));
  s.SetPosition(100);
  TPcxGraphic back;
  back.ReadFromStream(s);
  ExpectSamePixels(g, back);
  EXPECT_EQ(back.XDpi(), 72);
  EXPECT_EQ(back.YDpi(), 150);
}

TEST(PcxGraphic, RegistersPcxAndPcc) {
  for (const char* name : {"a.pcx", "B.PCC", "dir/c.Pcx"})
    EXPECT_EQ(GraphicClassForFile(name), TPcxGraphic::StaticClass()) << name;
  int seen = 0;
  for (const auto& f : platform::TPicture::FileFormats())
    if (f.GraphicClass == TPcxGraphic::StaticClass()) {
      EXPECT_EQ(f.Description, "ZSoft PC Paintbrush");
      ++seen;
    }
  EXPECT_EQ(seen, 2);
}

TEST(PcxGraphic, FailuresRaiseTheAdaptersMessages) {
  TPcxGraphic g;
  g.NewImage(3, 3, ifColor256, nullptr, 0, 0);
  const Bytes bad = {0x0B, 5, 1, 8};
  EXPECT_EQ(MessageOf([&] { Load(g, bad); }), "EBmcError: bmc_read_header failed.");
  EXPECT_EQ(g.Width(), 3);  // a rejected header leaves the picture as it was

  // A stream that refuses the codec's bytes: the codec reports it, the adapter raises.
  tgatest::LimitedStream full(100);
  EXPECT_EQ(MessageOf([&] { g.WriteToStream(full); }), "EBmcError: bmc_write failed.");

  // A stream that takes the codec's bytes but not the resolution words over them.
  class NoRewrite : public TMemoryStream {
   public:
    int64_t Write(const void* Buffer, int64_t Count) override {
      if (Position() < Size()) return 0;
      return TMemoryStream::Write(Buffer, Count);
    }
  } noRewrite;
  EXPECT_EQ(MessageOf([&] { g.WriteToStream(noRewrite); }), "Exception: Stream write error");
}

TEST(PcxGraphic, APictureTooWideForTheHeaderLoadsButIsNotSaved) {
  // The reader takes a window up to 65536 wide whatever the bytes per line says (missing plane
  // bytes are 0); the writer needs an even bytes per line of at most 65535, so from 65535
  // pixels wide an 8- or 24-bit picture cannot be written, while a 4-bit one can.
  PcxSpec spec;
  spec.xmax = 0xFFFF;
  spec.planes = 3;
  TPcxGraphic wide;
  Load(wide, Header(spec));
  EXPECT_EQ(wide.Width(), 65536);
  EXPECT_EQ(wide.ImageFormat, ifRgb24);
  const struct {
    int32_t width;
    TImageFormat format;
    const char* message;
  } cases[] = {
      {65536, ifRgb24, "EBmcError: The picture is too large to be saved as PCX."},
      {65535, ifRgb24, "EBmcError: The picture is too large to be saved as PCX."},
      {65535, ifGray256, "EBmcError: The picture is too large to be saved as PCX."},
      {65536, ifColor16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TPcxGraphic g;
    g.NewImage(c.width, 1, c.format, nullptr, 0, 0);
    TMemoryStream s;
    if (*c.message) {
      EXPECT_EQ(MessageOf([&] { g.WriteToStream(s); }), c.message);
      EXPECT_EQ(s.Size(), 0);
    } else {
      g.WriteToStream(s);
      EXPECT_GT(s.Size(), 128);
    }
  }
}

}  // namespace
