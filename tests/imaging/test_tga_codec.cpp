// The Targa codec through the codec library: every accepted image type and depth in both
// origins, packets that cross row ends, the header checks, truncated files, and the writer's
// option words, counts and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Classes.h"
#include "bmc/bmc.h"
#include "bmc/targa.h"
#include "test_tga_files.h"

namespace {

using platform::TMemoryStream;
using platform::TStream;
using tgatest::Bytes;
using tgatest::DecodeTga;
using tgatest::Decoded;
using tgatest::HeaderBytes;
using tgatest::TgaHeaderSpec;

BmcHandle HandleOf(TStream& s) { return static_cast<TStream*>(&s); }

// A picture as the tests think of it: top row first; a value is a palette index (8 bits) or
// 0x00RRGGBB (24 bits).
struct Picture {
  int width = 0;
  int height = 0;
  int bits = 24;
  std::vector<uint32_t> px;  // row-major, top row first
  uint32_t at(int x, int y) const { return px[y * width + x]; }
};

// The library's buffer for a picture: bottom row first, rows padded to 4 bytes.
Bytes LibraryBuffer(const Picture& p) {
  const int64_t stride = bmc_row_bytes(p.width, p.bits);
  Bytes out(static_cast<size_t>(stride * p.height), 0);
  for (int y = 0; y < p.height; ++y) {
    uint8_t* row = out.data() + (p.height - 1 - y) * stride;
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.at(x, y);
      if (p.bits == 8) {
        row[x] = static_cast<uint8_t>(v);
      } else {
        row[3 * x] = v & 0xFF;
        row[3 * x + 1] = (v >> 8) & 0xFF;
        row[3 * x + 2] = (v >> 16) & 0xFF;
      }
    }
  }
  return out;
}

// The file's bytes for one pixel at a depth; 16 and 32 bits set their attribute bits, which
// the reader must ignore.
void AppendPixel(Bytes& out, uint32_t v, int depth) {
  const uint8_t b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
  switch (depth) {
    case 8: out.push_back(static_cast<uint8_t>(v)); break;
    case 16: tgatest::Put16(out, 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); break;
    case 24: out.insert(out.end(), {b, g, r}); break;
    case 32: out.insert(out.end(), {b, g, r, 0xAB}); break;
  }
}

// The pixel bytes of a picture in file order for the descriptor's origin.
Bytes FilePixels(const Picture& p, int depth, bool top_left) {
  Bytes out;
  for (int r = 0; r < p.height; ++r) {
    const int y = top_left ? r : p.height - 1 - r;
    for (int x = 0; x < p.width; ++x) AppendPixel(out, p.at(x, y), depth);
  }
  return out;
}

// A test palette for colour-mapped files: entry i = (red i, green 255 - i, blue i * 3).
std::array<BmcRgb, 256> TestPalette() {
  std::array<BmcRgb, 256> pal{};
  for (int i = 0; i < 256; ++i)
    pal[i] = BmcRgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
  return pal;
}

Bytes MapBytes(const std::array<BmcRgb, 256>& pal) {
  Bytes out;
  for (const BmcRgb& e : pal) out.insert(out.end(), {e.blue, e.green, e.red});
  return out;
}

// A pattern with runs of three equal pixels in flat order, so that runs cross row ends
// whatever the width, and distinct pixels between them. Colours keep their low three bits
// clear, so 16-bit files can hold them exactly.
Picture Pattern(int width, int height, int bits) {
  Picture p{width, height, bits, {}};
  for (int i = 0; i < width * height; ++i) {
    const int k = (i / 3) % 2 == 0 ? 1000 + i / 3 : i;
    if (bits == 8) {
      p.px.push_back(static_cast<uint32_t>((k * 37) & 0xFF));
    } else {
      const uint32_t r = (k * 40) & 0xF8, g = (k * 24 + 8) & 0xF8, b = (255 - k * 16) & 0xF8;
      p.px.push_back((r << 16) | (g << 8) | b);
    }
  }
  return p;
}

// ---- every accepted type and depth in both origins ---------------------------------------------

struct ReadCase {
  uint8_t type;
  uint8_t depth;
  uint8_t descriptor;
  int width;
  int height;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << "type " << int(c.type) << ", depth " << int(c.depth) << ", descriptor 0x" << std::hex
      << int(c.descriptor) << std::dec << ", " << c.width << " x " << c.height;
}

class TargaReadAll : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TargaReadAll, DeliversTheLibraryLayout) {
  const ReadCase c = GetParam();
  const bool mapped = c.type == 1 || c.type == 9;
  const bool grey = c.type == 3 || c.type == 11;
  const int bits = c.depth == 8 ? 8 : 24;
  const Picture pic = Pattern(c.width, c.height, bits);

  TgaHeaderSpec h;
  h.image_type = c.type;
  h.depth = c.depth;
  h.descriptor = c.descriptor;
  h.width = static_cast<uint16_t>(c.width);
  h.height = static_cast<uint16_t>(c.height);
  if (mapped) {
    h.colormap_type = 1;
    h.map_length = 256;
    h.entry_size = 24;
  }
  Bytes file = HeaderBytes(h);
  if (mapped) tgatest::Append(file, MapBytes(TestPalette()));
  const Bytes pixels = FilePixels(pic, c.depth, (c.descriptor & 0x20) != 0);
  tgatest::Append(file, (c.type & 8) ? tgatest::EncodeRunLength(pixels, c.depth / 8) : pixels);

  const Decoded d = DecodeTga(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.info.width, c.width);
  EXPECT_EQ(d.info.height, c.height);
  EXPECT_EQ(d.info.bits_per_pixel, bits);
  EXPECT_EQ(d.pixels, LibraryBuffer(pic));
  if (mapped || grey) {
    const auto expected = TestPalette();
    for (int i = 0; i < 256; ++i) {
      const BmcRgb want = grey ? BmcRgb{uint8_t(i), uint8_t(i), uint8_t(i)} : expected[i];
      ASSERT_EQ(std::memcmp(&d.palette[i], &want, 3), 0) << "palette entry " << i;
    }
  }
}

std::vector<ReadCase> AllReadCases() {
  std::vector<ReadCase> cases;
  const std::pair<uint8_t, uint8_t> kinds[] = {{1, 8},  {9, 8},   {2, 16},  {2, 24}, {2, 32},
                                               {10, 16}, {10, 24}, {10, 32}, {3, 8},  {11, 8}};
  // Descriptor 0x28 (top-left with attribute bits) is what the converter writes at 32 bits;
  // 0x10 (right to left) is ignored.
  for (auto [type, depth] : kinds)
    for (uint8_t desc : {0x00, 0x20, 0x28, 0x10})
      // 3000 x 23 and 3000 x 150: rows that cross the decoder's blocks of whole rows.
      for (auto [w, h] : {std::pair{5, 3}, std::pair{1, 4}, std::pair{130, 2}, std::pair{3000, 23},
                          std::pair{3000, 150}})
        cases.push_back({type, depth, desc, w, h});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Targa, TargaReadAll, ::testing::ValuesIn(AllReadCases()));

// ---- packets -------------------------------------------------------------------------------

Bytes Rle24(uint16_t w, uint16_t h, uint8_t desc, const Bytes& packets) {
  TgaHeaderSpec spec;
  spec.image_type = 10;
  spec.width = w;
  spec.height = h;
  spec.descriptor = desc;
  Bytes file = HeaderBytes(spec);
  tgatest::Append(file, packets);
  return file;
}

TEST(TargaRead, OneRunFillsATwoByTwoPicture) {
  const Decoded d = DecodeTga(Rle24(2, 2, 0x20, {0x83, 1, 2, 3}));
  ASSERT_EQ(d.status, 0);
  // Stride 8: two pixels of blue, green, red and two bytes of padding.
  EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0}));
}

TEST(TargaRead, ARunCrossesTheEndOfARow) {
  // Three wide, top-left origin: a run of 5 fills the top row and two pixels of the next; the
  // raw packet goes on at its third pixel.
  const Decoded d = DecodeTga(Rle24(3, 2, 0x20, {0x84, 9, 9, 9, 0x00, 5, 6, 7}));
  ASSERT_EQ(d.status, 0);
  const Bytes top = {9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0};
  const Bytes bottom = {9, 9, 9, 9, 9, 9, 5, 6, 7, 0, 0, 0};
  Bytes expected = bottom;
  tgatest::Append(expected, top);
  EXPECT_EQ(d.pixels, expected);
}

TEST(TargaRead, PacketHeaderExtremes) {
  // 0xFF: a run of 128; 0x7F: 128 raw pixels; 0x80 and 0x00: one pixel each.
  TgaHeaderSpec spec;
  spec.image_type = 11;
  spec.depth = 8;
  spec.width = 258;
  spec.height = 1;
  Bytes file = HeaderBytes(spec);
  tgatest::Append(file, {0xFF, 0x11, 0x7F});
  for (int i = 0; i < 128; ++i) file.push_back(static_cast<uint8_t>(i));
  tgatest::Append(file, {0x80, 0x22, 0x00, 0x33});
  const Decoded d = DecodeTga(file);
  ASSERT_EQ(d.status, 0);
  Bytes expected(128, 0x11);
  for (int i = 0; i < 128; ++i) expected.push_back(static_cast<uint8_t>(i));
  tgatest::Append(expected, {0x22, 0x33, 0, 0});  // and two bytes of padding
  EXPECT_EQ(d.pixels, expected);
}

TEST(TargaRead, PixelsPastTheLastRowAreDropped) {
  // The buffer is exactly the picture's size; the sanitizer build sees any byte beyond it.
  for (const Bytes& packets : {Bytes{0xFF, 1, 2, 3}, Bytes{0x7F}}) {
    Bytes p = packets;
    if (p.size() == 1)
      for (int i = 0; i < 128 * 3; ++i) p.push_back(static_cast<uint8_t>(i));
    const Decoded d = DecodeTga(Rle24(2, 1, 0, p));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.pixels.size(), 8u);
    EXPECT_EQ(d.pixels[0], p[1]);
    EXPECT_EQ(d.pixels[6], 0);  // the padding is left alone
  }
}

TEST(TargaRead, SixteenBitWordsExpandWithoutReplication) {
  struct Word {
    uint16_t v;
    uint8_t b, g, r;
  };
  const Word words[] = {{0x7FFF, 248, 248, 248}, {0xFFFF, 248, 248, 248}, {0x001F, 248, 0, 0},
                        {0x03E0, 0, 248, 0},     {0x7C00, 0, 0, 248},     {0x8421, 8, 8, 8}};
  for (uint8_t type : {2, 10}) {
    TgaHeaderSpec spec;
    spec.image_type = type;
    spec.depth = 16;
    spec.width = std::size(words);
    Bytes file = HeaderBytes(spec);
    if (type == 10) file.push_back(static_cast<uint8_t>(std::size(words) - 1));
    for (const Word& w : words) tgatest::Put16(file, w.v);
    const Decoded d = DecodeTga(file);
    ASSERT_EQ(d.status, 0);
    for (size_t i = 0; i < std::size(words); ++i) {
      EXPECT_EQ(d.pixels[3 * i], words[i].b) << std::hex << words[i].v;
      EXPECT_EQ(d.pixels[3 * i + 1], words[i].g) << std::hex << words[i].v;
      EXPECT_EQ(d.pixels[3 * i + 2], words[i].r) << std::hex << words[i].v;
    }
  }
}

// ---- colour maps, image IDs ----------------------------------------------------------------

TEST(TargaRead, ColourMapEntriesLandAtTheirFirstIndex) {
  struct MapCase {
    uint16_t first, length;
  };
  for (MapCase m : {MapCase{16, 16}, MapCase{250, 10}, MapCase{0, 300}, MapCase{300, 2}}) {
    TgaHeaderSpec spec;
    spec.image_type = 1;
    spec.colormap_type = 1;
    spec.depth = 8;
    spec.entry_size = 24;
    spec.first_entry = m.first;
    spec.map_length = m.length;
    Bytes file = HeaderBytes(spec);
    for (int n = 0; n < m.length; ++n) file.insert(file.end(), {uint8_t(n), 0x40, 0x80});
    file.push_back(0);  // the one pixel
    const Decoded d = DecodeTga(file);
    ASSERT_EQ(d.status, 0) << m.first << "+" << m.length;
    for (int i = 0; i < 256; ++i) {
      const bool from_file = i >= m.first && i < m.first + m.length;
      const BmcRgb want = from_file ? BmcRgb{0x80, 0x40, uint8_t(i - m.first)} : BmcRgb{0, 0, 0};
      ASSERT_EQ(std::memcmp(&d.palette[i], &want, 3), 0) << m.first << "+" << m.length << " @" << i;
    }
  }
}

TEST(TargaRead, SkipsTheImageIdAndAColourMapOfATrueColourFile) {
  // Entry sizes in bits: 15 counts as 16.
  struct SkipCase {
    uint8_t entry_size;
    int bytes_per_entry;
  };
  for (SkipCase s : {SkipCase{15, 2}, SkipCase{16, 2}, SkipCase{24, 3}, SkipCase{32, 4}}) {
    TgaHeaderSpec spec;
    spec.id_length = 5;
    spec.colormap_type = 1;
    spec.map_length = 3;
    spec.entry_size = s.entry_size;
    spec.image_type = 2;
    Bytes file = HeaderBytes(spec);
    file.insert(file.end(), 5 + 3 * s.bytes_per_entry, 0xEE);
    file.insert(file.end(), {1, 2, 3});
    const Decoded d = DecodeTga(file);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 0})) << int(s.entry_size);
  }
}

// ---- header checks -------------------------------------------------------------------------

struct HeaderCase {
  const char* what;
  uint8_t type, depth, entry_size;
  uint16_t width, height;
  BmcStatus status;
};

TEST(TargaRead, HeaderChecks) {
  const HeaderCase cases[] = {
      {"type 2, depth 15", 2, 15, 0, 1, 1, 400},
      {"type 10, depth 15", 10, 15, 0, 1, 1, 400},
      {"type 2, depth 8", 2, 8, 0, 1, 1, 400},
      {"type 1, depth 16", 1, 16, 16, 1, 1, 400},
      {"type 1, entry 16", 1, 8, 16, 1, 1, 402},
      {"type 9, entry 32", 9, 8, 32, 1, 1, 402},
      {"type 3, depth 16", 3, 16, 0, 1, 1, 400},
      {"type 0", 0, 24, 0, 1, 1, 401},
      {"type 4", 4, 24, 0, 1, 1, 401},
      {"type 12", 12, 24, 0, 1, 1, 401},
      {"type 32", 32, 8, 0, 1, 1, 401},
      {"width 0", 2, 24, 0, 0, 1, 6},
      {"height 0", 10, 24, 0, 1, 0, 6},
      {"type before size", 0, 24, 0, 0, 0, 401},
  };
  for (const HeaderCase& c : cases) {
    TgaHeaderSpec spec;
    spec.image_type = c.type;
    spec.depth = c.depth;
    spec.entry_size = c.entry_size;
    spec.width = c.width;
    spec.height = c.height;
    Bytes file = HeaderBytes(spec);
    file.insert(file.end(), 64, 0);
    EXPECT_EQ(DecodeTga(file).status, c.status) << c.what;
  }
  EXPECT_EQ(DecodeTga({}).status, 401);  // an empty stream reads as image type 0
}

TEST(TargaRead, LargestSidesAreAccepted) {
  TgaHeaderSpec spec;
  spec.width = 65535;
  spec.height = 65535;
  TMemoryStream s;
  const Bytes header = HeaderBytes(spec);
  s.Write(header.data(), header.size());
  s.SetPosition(0);
  BmcInfo info{};
  ASSERT_EQ(bmc_read_header("x.tga", HandleOf(s), 2, &info, ""), 0);
  EXPECT_EQ(info.width, 65535);
  EXPECT_EQ(info.height, 65535);
  EXPECT_EQ(info.bits_per_pixel, 24);
}

// ---- truncated files -----------------------------------------------------------------------

TEST(TargaRead, TruncatedFiles) {
  // Run-length data that ends before a packet header that is still needed.
  EXPECT_EQ(DecodeTga(Rle24(2, 2, 0, {0x81, 1, 2, 3})).status, 7);
  EXPECT_EQ(DecodeTga(Rle24(2, 2, 0, {})).status, 7);

  // Run-length data that ends inside the last packet loads, the missing bytes set to 255.
  const Decoded d = DecodeTga(Rle24(2, 1, 0, {0x01, 1, 2, 3, 4}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4, 255, 255, 0, 0}));
  const Decoded run = DecodeTga(Rle24(2, 1, 0, {0x81, 7}));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.pixels, (Bytes{7, 255, 255, 7, 255, 255, 0, 0}));

  // A long row of short packets whose data ends inside a run, half-way along the row: every
  // packet's pixels, the run's missing bytes 255, the rest of the row as it was, and 7 for the
  // packet header still needed.
  {
    Bytes packets;
    for (int i = 0; i < 20; ++i) packets.insert(packets.end(), {0x01, 1, 2, 3, 4, 5, uint8_t(i)});
    for (int i = 0; i < 10; ++i) packets.insert(packets.end(), {0x83, 9, 8, uint8_t(i)});
    packets.insert(packets.end(), {0x84, 7});
    const Decoded cut = DecodeTga(Rle24(100, 1, 0, packets));
    EXPECT_EQ(cut.status, 7);
    Bytes want;
    for (int i = 0; i < 20; ++i) want.insert(want.end(), {1, 2, 3, 4, 5, uint8_t(i)});
    for (int i = 0; i < 10; ++i)
      for (int k = 0; k < 4; ++k) want.insert(want.end(), {9, 8, uint8_t(i)});
    for (int k = 0; k < 5; ++k) want.insert(want.end(), {7, 255, 255});
    want.resize(300, 0);
    EXPECT_EQ(cut.pixels, want);
  }

  // An uncompressed row that is not there whole, at every depth, keeps the rows before it.
  for (uint8_t depth : {16, 24, 32}) {
    TgaHeaderSpec spec;
    spec.depth = depth;
    spec.width = 2;
    spec.height = 2;
    Bytes file = HeaderBytes(spec);
    file.insert(file.end(), 2 * depth / 8 + 1, 0x08);
    const Decoded t = DecodeTga(file);
    EXPECT_EQ(t.status, 7) << int(depth);
    EXPECT_EQ(t.pixels[0], depth == 16 ? 0x40 : 0x08) << int(depth);  // the bottom row arrived
  }

  // Cut inside a later block of rows: every row before the cut is there, in both origins, also
  // when the rows before the cut came in blocks straight into the picture (top-left, 200 rows).
  struct Cut {
    uint8_t descriptor;
    int height;
    size_t whole;
  };
  for (const Cut& cut : {Cut{0x00, 40, 33}, Cut{0x20, 40, 33}, Cut{0x20, 200, 150}}) {
    const Picture pic = Pattern(3000, cut.height, 24);
    TgaHeaderSpec spec;
    spec.width = 3000;
    spec.height = static_cast<uint16_t>(cut.height);
    spec.descriptor = cut.descriptor;
    Bytes file = HeaderBytes(spec);
    const Bytes pixels = FilePixels(pic, 24, cut.descriptor != 0);
    const size_t rowBytes = 3000 * 3;
    file.insert(file.end(), pixels.begin(), pixels.begin() + cut.whole * rowBytes + 100);
    const Decoded t = DecodeTga(file);
    EXPECT_EQ(t.status, 7);
    const Bytes want = LibraryBuffer(pic);
    for (size_t r = 0; r < cut.whole; ++r) {
      // Rows arrive in file order: bottom-up, or top-down for the top-left origin.
      const size_t row = cut.descriptor != 0 ? cut.height - 1 - r : r;
      ASSERT_TRUE(std::equal(want.begin() + row * rowBytes, want.begin() + (row + 1) * rowBytes,
                             t.pixels.begin() + row * rowBytes))
          << "descriptor " << int(cut.descriptor) << ", " << cut.height << " rows, row " << row;
    }
  }

  // A colour map that is cut short.
  TgaHeaderSpec spec;
  spec.image_type = 9;
  spec.colormap_type = 1;
  spec.depth = 8;
  spec.entry_size = 24;
  spec.map_length = 300;
  Bytes file = HeaderBytes(spec);
  file.insert(file.end(), 3 * 299 + 2, 0);
  EXPECT_EQ(DecodeTga(file).status, 7);
}

// ---- writing ---------------------------------------------------------------------------------

struct Written {
  BmcStatus status;
  Bytes bytes;
};

Written Write(const Picture& p, const char* options, const BmcRgb* palette = nullptr) {
  const auto pal = TestPalette();
  const Bytes buffer = LibraryBuffer(p);
  BmcInfo info{};
  info.width = p.width;
  info.height = p.height;
  info.bits_per_pixel = p.bits;
  TMemoryStream s;
  Written w;
  w.status = bmc_write("File.tga", HandleOf(s), BMC_FILETYPE_TARGA, &info,
                       palette ? palette : pal.data(), buffer.data(), options);
  w.bytes = s.Bytes();
  return w;
}

TEST(TargaWrite, TrueColourHeaderAndRowOrder) {
  const Picture p = Pattern(3, 2, 24);
  const Written bottom_up = Write(p, "");
  ASSERT_EQ(bottom_up.status, 0);
  TgaHeaderSpec spec;
  spec.width = 3;
  spec.height = 2;
  Bytes expected = HeaderBytes(spec);
  tgatest::Append(expected, FilePixels(p, 24, false));
  EXPECT_EQ(bottom_up.bytes, expected);

  spec.descriptor = 0x20;
  expected = HeaderBytes(spec);
  tgatest::Append(expected, FilePixels(p, 24, true));
  for (const char* options : {"ydown", "YDOWN", " 24,yDown"})
    EXPECT_EQ(Write(p, options).bytes, expected) << options;
  EXPECT_EQ(Write(p, "yup").bytes, bottom_up.bytes);
  EXPECT_EQ(Write(p, "24 unknown words").bytes, bottom_up.bytes);
}

TEST(TargaWrite, EightBitPictureWritesA256EntryColourMap) {
  const Picture p = Pattern(5, 2, 8);
  const Written w = Write(p, "");
  ASSERT_EQ(w.status, 0);
  TgaHeaderSpec spec;
  spec.colormap_type = 1;
  spec.image_type = 1;
  spec.map_length = 256;
  spec.entry_size = 24;
  spec.width = 5;
  spec.height = 2;
  spec.depth = 8;
  Bytes expected = HeaderBytes(spec);
  tgatest::Append(expected, MapBytes(TestPalette()));
  tgatest::Append(expected, FilePixels(p, 8, false));
  EXPECT_EQ(w.bytes, expected);
}

TEST(TargaWrite, RefusedOptionsPicturesAndSizes) {
  struct RefusedCase {
    int bits;
    int width;
    const char* options;
    BmcStatus status;
  };
  const RefusedCase cases[] = {
      {24, 2, "16 32", 3},     {24, 2, "16,24", 3},  {24, 2, "16 24 32", 3},
      {24, 2, "yup ydown", 3}, {8, 2, "16", 3},      {8, 2, "24", 3},
      {8, 2, "32", 3},         {8, 2, "yup,ydown", 3}, {1, 2, "", 2},
      {4, 2, "", 2},           {24, 65536, "", 6},   {8, 65536, "", 6},
      {24, -1, "", 6},
  };
  const Bytes pixels(64, 0);
  const auto pal = TestPalette();
  for (const RefusedCase& c : cases) {
    BmcInfo info{};
    info.width = c.width;
    info.height = 1;
    info.bits_per_pixel = c.bits;
    TMemoryStream s;
    EXPECT_EQ(bmc_write("x.tga", HandleOf(s), 2, &info, pal.data(), pixels.data(), c.options),
              c.status)
        << c.bits << " bits, width " << c.width << ", \"" << c.options << '"';
    EXPECT_EQ(s.Size(), 0) << "nothing is written before the refusal";
  }
  // 65535 still fits the header.
  BmcInfo info{};
  info.width = 65535;
  info.height = 1;
  info.bits_per_pixel = 8;
  const Bytes wide(65536, 0);
  TMemoryStream s;
  EXPECT_EQ(bmc_write("x.tga", HandleOf(s), 2, &info, pal.data(), wide.data(), ""), 0);
  EXPECT_EQ(s.Size(), 18 + 768 + 65535);
}

TEST(TargaWrite, RoundTrips) {
  struct RoundCase {
    int bits;
    const char* options;
    int depth;
    uint8_t descriptor;
  };
  const RoundCase cases[] = {{24, "", 24, 0},         {24, "ydown", 24, 0x20},
                             {24, "32", 32, 0},       {24, "32 ydown", 32, 0x20},
                             {24, "16", 16, 0},       {24, "16,ydown", 16, 0x20},
                             {8, "", 8, 0},           {8, "ydown", 8, 0x20}};
  for (const RoundCase& c : cases) {
    Picture p = Pattern(7, 3, c.bits);
    if (c.bits == 24)
      for (uint32_t& v : p.px) v |= 0x070707;  // low bits that only 16-bit files lose
    const Written w = Write(p, c.options);
    ASSERT_EQ(w.status, 0) << c.options;
    ASSERT_GE(w.bytes.size(), 18u);
    EXPECT_EQ(w.bytes[16], c.depth) << c.options;
    EXPECT_EQ(w.bytes[17], c.descriptor) << c.options;
    const Decoded d = DecodeTga(w.bytes);
    ASSERT_EQ(d.status, 0) << c.options;
    Picture expected = p;
    if (c.depth == 16)
      for (uint32_t& v : expected.px) v &= 0xF8F8F8;
    EXPECT_EQ(d.pixels, LibraryBuffer(expected)) << c.options;
    if (c.depth == 32) {
      for (size_t i = 18 + 3; i < w.bytes.size(); i += 4)
        ASSERT_EQ(w.bytes[i], 0) << "fourth byte at " << i;
    }
    if (c.bits == 8) {
      EXPECT_EQ(std::memcmp(d.palette.data(), TestPalette().data(), 768), 0) << c.options;
    }
  }
}

TEST(TargaWrite, AStreamThatTakesFewerBytesFailsWithEight) {
  // Limits that cut the header, the colour map, the first row and the last row.
  struct ShortCase {
    int bits;
    const char* options;
    int64_t limit;
  };
  const int64_t row24 = 4 * 3, row8 = 4;
  const ShortCase cases[] = {
      {24, "", 0},          {24, "", 17},          {24, "", 18 + row24 - 1},
      {24, "", 18 + 2 * row24 - 1},                {24, "16", 18 + 7},
      {24, "32", 18 + 4 * 4 * 2 - 1},              {8, "", 18 + 767},
      {8, "", 18 + 768 + row8 + 3},
  };
  const Picture p24 = Pattern(4, 2, 24), p8 = Pattern(4, 2, 8);
  const auto pal = TestPalette();
  for (const ShortCase& c : cases) {
    const Picture& p = c.bits == 24 ? p24 : p8;
    const Bytes buffer = LibraryBuffer(p);
    BmcInfo info{};
    info.width = p.width;
    info.height = p.height;
    info.bits_per_pixel = p.bits;
    tgatest::LimitedStream s(c.limit);
    EXPECT_EQ(bmc_write("x.tga", HandleOf(s), 2, &info, pal.data(), buffer.data(), c.options),
              BMC_ERR_WRITE)
        << c.bits << " bits \"" << c.options << "\", limit " << c.limit;
  }
}

TEST(TargaWrite, TheLastBytesOfALargePictureMustBeTakenToo) {
  // Larger than the encoder's write buffer: the stream refuses only what comes at the end.
  const Picture p = Pattern(1000, 100, 24);
  const int64_t size = 18 + 1000 * 3 * 100;
  const Bytes buffer = LibraryBuffer(p);
  BmcInfo info{};
  info.width = p.width;
  info.height = p.height;
  info.bits_per_pixel = p.bits;
  for (int64_t limit : {size - 1, size}) {
    tgatest::LimitedStream s(limit);
    EXPECT_EQ(bmc_write("x.tga", HandleOf(s), 2, &info, nullptr, buffer.data(), ""),
              limit < size ? BMC_ERR_WRITE : BMC_OK)
        << limit;
    if (limit == size) {
      EXPECT_EQ(s.Size(), size);
    }
  }
}

// ---- row converters --------------------------------------------------------------------------

TEST(TargaConverters, PackAndUnpack) {
  const uint8_t bgr[] = {0xFF, 0x80, 0x07, 0x08, 0x10, 0xF8};
  uint8_t words[4];
  targa_rgb555_pack(words, bgr, 2);
  EXPECT_EQ(words[0] | (words[1] << 8), (0x00 << 10) | (0x10 << 5) | 0x1F);
  EXPECT_EQ(words[2] | (words[3] << 8), (0x1F << 10) | (0x02 << 5) | 0x01);
  uint8_t back[6];
  targa_rgb555_unpack(back, words, 2);
  EXPECT_EQ(Bytes(back, back + 6), (Bytes{0xF8, 0x80, 0x00, 0x08, 0x10, 0xF8}));

  uint8_t rgbx[8];
  targa_rgb_to_rgbx(rgbx, bgr, 2);
  EXPECT_EQ(Bytes(rgbx, rgbx + 8), (Bytes{0xFF, 0x80, 0x07, 0, 0x08, 0x10, 0xF8, 0}));
  uint8_t rgb[6];
  targa_rgbx_to_rgb(rgb, rgbx, 2);
  EXPECT_EQ(Bytes(rgb, rgb + 6), Bytes(bgr, bgr + 6));
}

}  // namespace
