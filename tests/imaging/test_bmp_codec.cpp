// The BMP codec: every header size, the OS/2 array prefix, colour tables and their counts, the
// 1-bit palette options, RLE8 and RLE4 sequences (clipped at row and picture ends), header
// errors, and the writer's two forms and its 1-bit options.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "bmc/bmp.h"
#include "test_bmp_files.h"

namespace {

using bmptest::BmpSpec;
using bmptest::Bytes;
using bmptest::MakeBmp;

// Result of one run of the reading steps. status is the first nonzero step result. pixels stays
// empty when the header or the colour table fails, because the buffer is sized after both.
struct Decoded {
  BmcStatus status = BMC_OK;
  BmcInfo info{};
  BmcRgb palette[256]{};
  Bytes pixels;  // bottom row first, as the buffer holds them
};

// The reading steps as the adapter calls them; the palette starts as (1, 2, 3) everywhere and
// the pixel buffer as 0xAB, so that what the codec leaves alone shows.
Decoded Decode(const Bytes& file, const char* options = "") {
  Decoded d;
  for (BmcRgb& e : d.palette) e = BmcRgb{1, 2, 3};
  platform::TMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
  // The stream is cast to its TStream base before it becomes a handle; the writer tests pass their
  // streams in the same way.
  BmcHandle h = static_cast<platform::TStream*>(&stream);
  std::memset(&d.info, 0, sizeof d.info);
  // A nonzero status ends the run here, with the palette still (1, 2, 3) and no pixel buffer.
  // Tests that expect 5, 6 or 300 to 303 depend on that status coming back unchanged.
  if ((d.status = bmc_read_header("File.bmp", h, BMC_FILETYPE_BMP, &d.info, options))) return d;
  // A 24-bit picture has no colour table to fetch, so this step is skipped and its palette keeps
  // the filler.
  if (d.info.bits_per_pixel != 24 &&
      (d.status = bmc_read_colormap(h, BMC_FILETYPE_BMP, &d.info, d.palette)))
    return d;
  // Rows are padded to 4 bytes: 3 pixels of 8 bits take 4 bytes, so a 3 x 2 picture needs a buffer
  // of 8. The 64-bit stride keeps the product with the height from overflowing 32 bits.
  const int64_t stride = bmc_row_bytes(d.info.width, d.info.bits_per_pixel);
  d.pixels.assign(static_cast<size_t>(stride * d.info.height), 0xAB);
  d.status = bmc_read_data(h, BMC_FILETYPE_BMP, &d.info, d.pixels.data());
  return d;
}

// Base picture for many tests: 3 x 2 pixels, two rows of 3 bytes plus one of padding, and a full
// 256-entry table. MakeBmp writes that table with 3-byte entries for header size 12 and 4-byte
// entries for the others.
BmpSpec EightBit(uint32_t header_size) {
  BmpSpec s;
  s.header_size = header_size;
  s.width = 3;
  s.height = 2;
  s.bits = 8;
  s.table = bmptest::Ramp(256);
  s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  return s;
}

TEST(BmpCodec, HeaderSizes) {
  // MakeBmp cuts or zero-pads the long header to the size asked for. A 16-byte header ends after
  // the bit count, a 20-byte one after the compression, and 42, 46 and 64 add zeros behind the
  // usual 40 bytes.
  for (uint32_t size : {12u, 16u, 20u, 40u, 42u, 46u, 64u}) {
    const Decoded d = Decode(MakeBmp(EightBit(size)));
    ASSERT_EQ(d.status, 0) << size;
    EXPECT_EQ(d.info.width, 3) << size;
    EXPECT_EQ(d.info.height, 2) << size;
    EXPECT_EQ(d.info.bits_per_pixel, 8) << size;
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 0, 4, 5, 6, 0})) << size;
    // The last ramp entry is (255, 253, 0), so this shows that all 256 entries were read and that
    // red and blue were not exchanged.
    EXPECT_EQ(d.palette[255].red, 255) << size;
    EXPECT_EQ(d.palette[255].blue, 0) << size;
    EXPECT_EQ(d.palette[7].green, 7 * 3 % 256) << size;
  }
  for (uint32_t size : {14u, 38u, 50u, 68u, 108u, 124u})
    EXPECT_EQ(Decode(MakeBmp(EightBit(size))).status, 302) << size;
  // A 20-byte header has the compression: RLE8 is decoded.
  BmpSpec rle = EightBit(20);
  rle.compression = 1;
  // Three 9s, end of line, two 7s, end of bitmap. Places that no run reaches must come out as 0
  // rather than the 0xAB filler, so the codec has to clear them.
  rle.pixels = {0x03, 0x09, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01};
  const Decoded d = Decode(MakeBmp(rle));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (Bytes{9, 9, 9, 0, 7, 7, 0, 0}));
}

TEST(BmpCodec, BitmapArrayReadsTheFirstMember) {
  BmpSpec s = EightBit(40);
  // The prefix takes 14 bytes, so the member's own BM mark sits at offset 14. The member's
  // pixel-data offset still counts from the start of the whole file: 14 + 14 + 40 + 1024 = 1092.
  s.array = true;
  const Bytes file = MakeBmp(s);
  ASSERT_EQ(file[14], 'B');
  ASSERT_EQ(file[15], 'M');
  const Decoded d = Decode(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
  EXPECT_EQ(d.palette[1].red, 1);
  EXPECT_EQ(d.palette[1].green, 3);
}

TEST(BmpCodec, ColoursUsed) {
  struct Case {
    uint32_t used;
    int table_entries;
    // Entries the codec should store. A count of 0 means the full 256 for 8 bits, and 300 is
    // capped at 256, which also keeps the read inside the 256-entry palette array.
    int read;
  } cases[] = {{0, 256, 256}, {300, 256, 256}, {16, 16, 16}, {1, 1, 1}};
  for (const Case& c : cases) {
    BmpSpec s = EightBit(40);
    s.colours_used = c.used;
    s.table = bmptest::Ramp(c.table_entries);
    const Decoded d = Decode(MakeBmp(s));
    ASSERT_EQ(d.status, 0) << c.used;
    EXPECT_EQ(d.palette[c.read - 1].red, c.read - 1) << c.used;
    if (c.read < 256) {
      EXPECT_EQ(d.palette[c.read].red, 1) << c.used;  // the caller's entry
      EXPECT_EQ(d.palette[255].blue, 3) << c.used;
    }
  }
  // A table cut short by the end of the file.
  BmpSpec s = EightBit(40);
  Bytes file = MakeBmp(s);
  // The headers take 54 bytes, which leaves 100 bytes, or 25 of the 256 entries. Unlike missing
  // pixel rows, a short table is an error.
  file.resize(54 + 100);
  EXPECT_EQ(Decode(file).status, 7);
}

// Without options the reader exchanges the two entries of a 1-bit table. "inv" keeps the file
// order, and "invb" complements the stored bits. The two header sizes cover 3-byte and 4-byte
// table entries.
TEST(BmpCodec, OneBitPaletteOrderAndInvertedBits) {
  for (uint32_t size : {12u, 40u}) {
    BmpSpec s;
    s.header_size = size;
    s.width = 8;
    s.height = 1;
    s.bits = 1;
    s.table = {{0, 0, 0}, {255, 255, 255}};
    s.pixels = {0x0F, 0, 0, 0};
    const Bytes file = MakeBmp(s);
    Decoded d = Decode(file);
    EXPECT_EQ(d.palette[0].red, 255) << size;  // exchanged
    EXPECT_EQ(d.palette[1].red, 0) << size;
    d = Decode(file, "inv");
    EXPECT_EQ(d.palette[0].red, 0) << size;  // file order
    EXPECT_EQ(d.palette[1].red, 255) << size;
    d = Decode(file, "inv,invb");
    EXPECT_EQ(d.pixels, (Bytes{0xF0, 0xFF, 0xFF, 0xFF})) << size;  // padding included
  }
}

TEST(BmpCodec, HeaderErrors) {
  struct Case {
    const char* name;
    // Changes one valid EightBit(40) picture, so the expected status has a single cause. The core
    // cases also switch to the 12-byte header, where width and height are stored in 16 bits.
    std::function<void(BmpSpec&)> change;
    BmcStatus status;
  } cases[] = {
      {"compression 3", [](BmpSpec& s) { s.compression = 3; }, 303},
      {"bits 16", [](BmpSpec& s) { s.bits = 16; }, 301},
      {"bits 32", [](BmpSpec& s) { s.bits = 32; }, 301},
      {"planes 2", [](BmpSpec& s) { s.planes = 2; }, 300},
      {"height all bits set", [](BmpSpec& s) { s.height = -1; }, 6},
      {"top-down rows", [](BmpSpec& s) { s.height = -2; }, 6},
      {"width 0", [](BmpSpec& s) { s.width = 0; }, 6},
      {"core width 0", [](BmpSpec& s) { s.header_size = 12; s.width = 0; }, 6},
      {"core planes 3", [](BmpSpec& s) { s.header_size = 12; s.planes = 3; }, 300},
      {"core bits 2", [](BmpSpec& s) { s.header_size = 12; s.bits = 2; }, 301},
  };
  for (const Case& c : cases) {
    BmpSpec s = EightBit(40);
    c.change(s);
    EXPECT_EQ(Decode(MakeBmp(s)).status, c.status) << c.name;
  }
  Bytes file = MakeBmp(EightBit(40));
  // A wrong second letter gives 5, the status for a bad mark, while the files below that end too
  // soon give 7.
  file[1] = 'X';
  EXPECT_EQ(Decode(file).status, 5);
  file = MakeBmp(EightBit(40));
  file.resize(30);  // inside the information header
  EXPECT_EQ(Decode(file).status, 7);
  EXPECT_EQ(Decode(Bytes{'B'}).status, 7);
  // The array mark is complete, but its prefix stops after 4 of 14 bytes, so the member's header
  // cannot be reached.
  EXPECT_EQ(Decode(Bytes{'B', 'A', 0, 0}).status, 7);
  EXPECT_STREQ(bmc_error_text(300), "number of bitmap planes is not 1");
  EXPECT_STREQ(bmc_error_text(301), "bit count not 1, 4, 8 or 24");
  EXPECT_STREQ(bmc_error_text(302), "cbFix bad");
  EXPECT_STREQ(bmc_error_text(303), "compression type not uncompressed, RLE4 or RLE8");
  EXPECT_STREQ(bmc_error_text(304), "less bitmaps in file than index requested");
}

TEST(BmpCodec, UncompressedFileEndingEarlyKeepsTheRest) {
  BmpSpec s = EightBit(40);
  Bytes file = MakeBmp(s);
  // This removes the last three bytes, 5, 6 and the padding 0. The read still returns 0, and the
  // buffer keeps its filler there, so a caller that wants defined pixels must fill the buffer
  // beforehand.
  file.resize(file.size() - 3);
  const Decoded d = Decode(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 0, 4, 0xAB, 0xAB, 0xAB}));
}

// One run-length input and its outcome. buffer holds whole padded rows and is compared when status
// is 0, so failing cases leave it empty.
struct RleCase {
  const char* name;
  int32_t width, height;
  uint16_t bits;
  Bytes input;
  BmcStatus status;
  Bytes buffer;  // bottom row first
};

void RunRle(uint32_t compression, const RleCase& c) {
  BmpSpec s;
  s.width = c.width;
  s.height = c.height;
  s.bits = c.bits;
  s.compression = compression;
  // The 24-bit case also gets 256 entries here. Decode does not read a table for that depth, so
  // the codec has to move to the pixel-data offset to find the run-length bytes.
  s.table = bmptest::Ramp(c.bits == 4 ? 16 : 256);
  s.pixels = c.input;
  const Decoded d = Decode(MakeBmp(s));
  EXPECT_EQ(d.status, c.status) << c.name;
  if (c.status == 0) {
    EXPECT_EQ(d.pixels, c.buffer) << c.name;
  }
}

TEST(BmpCodec, Rle8) {
  // In a pair with a nonzero first byte, that byte is a count. A zero starts an escape: 0 ends the
  // line, 1 ends the bitmap, 2 is a delta, and 3 or more is an absolute run padded to an even
  // length. In the second case, an unread padding byte would pair with 01 as end of bitmap and
  // lose the 7. In the delta case, 2 right and 1 up from pixel 1 lands on pixel 3 of the next row.
  const RleCase cases[] = {
      {"run, end of line, end of bitmap", 4, 2, 8, {0x03, 0x05, 0x00, 0x00, 0x00, 0x01}, 0,
       {5, 5, 5, 0, 0, 0, 0, 0}},
      {"absolute run consumes its padding byte", 4, 1, 8,
       {0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x00, 0x01, 0x07, 0x00, 0x01}, 0, {0x0A, 0x0B, 0x0C, 0x07}},
      {"delta zeroes what it skips", 4, 2, 8, {0x01, 0x09, 0x00, 0x02, 0x02, 0x01, 0x01, 0x08, 0x00, 0x01},
       0, {9, 0, 0, 0, 0, 0, 0, 8}},
      {"run clipped at the row end", 4, 2, 8, {0x06, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x01}, 0,
       {5, 5, 5, 5, 6, 6, 0, 0}},
      {"absolute run clipped at the row end", 4, 1, 8,
       {0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x00, 0x01}, 0, {1, 2, 3, 4}},
      {"delta past the picture", 4, 2, 8, {0x01, 0x03, 0x00, 0x02, 0x01, 0x05}, 0,
       {3, 0, 0, 0, 0, 0, 0, 0}},
      {"last end of line ends the picture", 4, 1, 8, {0x04, 0x02, 0x00, 0x00}, 0, {2, 2, 2, 2}},
      {"input ends where a pair begins", 4, 1, 8, {0x02, 0x01}, 7, {}},
      {"rows of a 24-bit picture as bytes", 1, 2, 24, {0x03, 0x11, 0x00, 0x00, 0x01, 0x22, 0x00, 0x01},
       0, {0x11, 0x11, 0x11, 0, 0x22, 0, 0, 0}},
  };
  // Compression 1 selects RLE8, and 2 in the next test selects RLE4.
  for (const RleCase& c : cases) RunRle(1, c);
}

TEST(BmpCodec, Rle4) {
  // Runs alternate the two nibbles starting with the high one, wherever they begin: 03 AB at pixel
  // 1 stores A, B, A and gives 0A BA. An absolute run of 5 fills 3 bytes, so one padding byte
  // follows. Clipping works on the stored row: width 2 has 4 bytes, or 8 pixels, so a run of 10
  // fills all 8.
  const RleCase cases[] = {
      {"run starting at an odd pixel", 8, 1, 4, {0x01, 0x00, 0x03, 0xAB, 0x00, 0x01}, 0,
       {0x0A, 0xBA, 0, 0}},
      {"absolute run at pixel 0", 8, 1, 4, {0x00, 0x03, 0x12, 0x30, 0x00, 0x01}, 0,
       {0x12, 0x30, 0, 0}},
      {"absolute run at pixel 1", 8, 1, 4, {0x01, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00, 0x01}, 0,
       {0x01, 0x23, 0, 0}},
      {"absolute run of 5 skips a padding byte", 8, 1, 4,
       {0x00, 0x05, 0x12, 0x34, 0x50, 0xEE, 0x02, 0x77, 0x00, 0x01}, 0, {0x12, 0x34, 0x57, 0x70}},
      {"delta moves without storing", 8, 2, 4, {0x00, 0x02, 0x03, 0x01, 0x01, 0xF0, 0x00, 0x01}, 0,
       {0, 0, 0, 0, 0x00, 0x0F, 0, 0}},
      {"run clipped at the stored row's end", 2, 2, 4, {0x0A, 0x77, 0x00, 0x00, 0x01, 0x50, 0x00, 0x01},
       0, {0x77, 0x77, 0x77, 0x77, 0x50, 0, 0, 0}},
      {"input ends where a pair begins", 8, 1, 4, {0x02, 0x11}, 7, {}},
  };
  for (const RleCase& c : cases) RunRle(2, c);
}

// ---- the writer ------------------------------------------------------------------------------

Bytes Write(int32_t width, int32_t height, int bits, const BmcRgb* palette, const Bytes& data,
            const char* options, BmcStatus* status = nullptr) {
  BmcInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = bits;
  platform::TMemoryStream s;
  const BmcStatus st = bmc_write("File.bmp", static_cast<platform::TStream*>(&s), BMC_FILETYPE_BMP,
                                 &info, palette, data.data(), options);
  if (status) *status = st;
  // Returns whatever reached the stream, even after a failure, so a test can check that a refused
  // call wrote nothing.
  return s.Bytes();
}

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(BmpCodec, WriterForms) {
  const Bytes rows(24, 0x5A);  // 3 x 2 true colour: rows of 12 bytes
  Bytes file = Write(3, 2, 24, nullptr, rows, "");
  ASSERT_EQ(file.size(), 54u + 24);
  EXPECT_EQ(Le32(file, 2), 78u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), 3u);
  EXPECT_EQ(Le32(file, 22), 2u);
  EXPECT_EQ(Le32(file, 34), 24u);  // size of image
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), rows);
  // Both option words name the default long-header form, so the files must match byte for byte.
  EXPECT_EQ(Write(3, 2, 24, nullptr, rows, "win"), file);
  EXPECT_EQ(Write(3, 2, 24, nullptr, rows, "2.0"), file);

  BmcRgb palette[256] = {};
  palette[1] = BmcRgb{10, 20, 30};
  file = Write(3, 2, 8, palette, Bytes(8, 1), "1.1");
  // The 1.1 form has 14 + 12 header bytes and 256 entries of 3 bytes, without the fourth byte of
  // the long form.
  ASSERT_EQ(file.size(), 26u + 768 + 8);
  EXPECT_EQ(Le32(file, 10), 26u + 768);
  EXPECT_EQ(Le32(file, 14), 12u);
  EXPECT_EQ(file[18] | (file[19] << 8), 3);
  EXPECT_EQ(file[24] | (file[25] << 8), 8);
  // Entry 1 starts at 26 + 3 = 29 and is stored blue, green, red.
  EXPECT_EQ(Bytes(file.begin() + 29, file.begin() + 32), (Bytes{30, 20, 10}));
  const Decoded d = Decode(file);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.palette[1].blue, 30);

  BmcStatus status = 0;
  // Asking for both forms at once is refused with 3 before a byte is written.
  EXPECT_TRUE(Write(3, 2, 24, nullptr, rows, "1.1 win", &status).empty());
  EXPECT_EQ(status, 3);
  // The core header holds the width in 16 bits, so 65536 is one too large for it. The long header
  // takes the same picture.
  Write(65536, 1, 8, palette, Bytes(65536), "1.1", &status);
  EXPECT_EQ(status, 6);
  Write(65536, 1, 8, palette, Bytes(65536), "", &status);
  EXPECT_EQ(status, 0);
}

TEST(BmpCodec, EveryDepthWrittenAndReadBackInBothForms) {
  for (const char* form : {"1.1", "win"}) {
    for (int bits : {1, 4, 8, 24}) {
      const int32_t width = 11, height = 3;
      const int64_t stride = bmc_row_bytes(width, bits);
      Bytes rows(static_cast<size_t>(stride * height));
      // The pattern covers the padding bytes too, so the comparison below requires whole rows to
      // pass through both directions unchanged.
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 5);
      BmcRgb palette[256];
      for (int i = 0; i < 256; ++i) palette[i] = BmcRgb{uint8_t(i), uint8_t(i ^ 0x55), uint8_t(200 - i)};
      if (bits == 1) palette[0] = BmcRgb{0, 0, 0}, palette[1] = BmcRgb{255, 255, 255};
      const Bytes file = Write(width, height, bits, palette, rows, form);
      // "inv" stops the reader from exchanging a 1-bit table. The black-first palette set above
      // would otherwise come back reversed.
      const Decoded d = Decode(file, "inv");
      ASSERT_EQ(d.status, 0) << form << " " << bits;
      EXPECT_EQ(d.info.width, width);
      EXPECT_EQ(d.info.bits_per_pixel, bits);
      EXPECT_EQ(d.pixels, rows) << form << " " << bits;
      const int n = bits == 24 ? 0 : 1 << bits;
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(d.palette[i].red, palette[i].red) << form << " " << bits << " " << i;
        EXPECT_EQ(d.palette[i].blue, palette[i].blue) << form << " " << bits << " " << i;
      }
    }
  }
}

TEST(BmpCodec, WriterOneBitOptions) {
  const BmcRgb blackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
  const BmcRgb whiteBlack[2] = {{255, 255, 255}, {0, 0, 0}};
  struct Case {
    const BmcRgb* palette;
    const char* options;
    bool inverted;
    bool whiteFirst;
  } cases[] = {
      {blackWhite, "", false, false},         {blackWhite, "darkfg", true, false},
      {blackWhite, "lightfg", false, false},  {whiteBlack, "lightfg", true, false},
      {whiteBlack, "darkfg", false, false},   {blackWhite, "invb", true, false},
      {blackWhite, "invb darkfg", false, false}, {blackWhite, "inv", false, true},
  };
  const Bytes rows(1028 * 2, 0x3C);  // rows of 1028 bytes: inverted output crosses its blocks
  for (const Case& c : cases) {
    const Bytes file = Write(1028 * 8, 2, 1, c.palette, rows, c.options);
    ASSERT_EQ(file.size(), 62u + rows.size()) << c.options;
    // Entries are blue, green, red, zero, so offset 2 is the red byte. The table starts at 54 and
    // the second entry at 58.
    EXPECT_EQ(file[54 + 2], c.whiteFirst ? 255 : 0) << c.options;
    EXPECT_EQ(file[58 + 2], c.whiteFirst ? 0 : 255) << c.options;
    EXPECT_EQ(Bytes(file.begin() + 62, file.end()), Bytes(rows.size(), c.inverted ? 0xC3 : 0x3C))
        << c.options;
  }
}

TEST(BmpCodec, WriterReportsShortWrites) {
  const Bytes rows(2 * 1028, 0x3C);
  const BmcRgb palette[2] = {{0, 0, 0}, {255, 255, 255}};
  for (const char* options : {"", "invb"}) {
    // The first limit falls inside the 14-byte file header, the second inside the second row,
    // since 1500 lies between 1028 and 2056. Plain and inverted output must both report 8.
    for (int64_t limit : {int64_t{10}, int64_t{62 + 1500}}) {
      bmptest::LimitedStream s(limit);
      BmcInfo info{};
      info.width = 1028 * 8;
      info.height = 2;
      info.bits_per_pixel = 1;
      EXPECT_EQ(bmc_write("File.bmp", static_cast<platform::TStream*>(&s), BMC_FILETYPE_BMP, &info,
                          palette, rows.data(), options),
                8)
          << options << " " << limit;
    }
  }
}

}  // namespace
