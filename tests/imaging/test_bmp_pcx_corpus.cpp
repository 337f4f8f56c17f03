// Writes the seed files of the BMP and PCX fuzz targets (fuzz/corpus/fuzz_bmp, fuzz_pcx) with
// the project's own writers, plus hand-made files for what the writers never make (RLE, OS/2
// headers and arrays, 32 bits, top-down rows, EGA planes, cut files). Disabled in normal runs;
// regenerate with
//   ZQ_SOURCE_DIR=<source folder> imaging_tests --gtest_also_run_disabled_tests
//     --gtest_filter='BmpPcxCorpus.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RiDivEd.h"
#include "RiVov.h"
#include "VeDezIv.h"
#include "bmc/bmp.h"
#include "test_bmp_files.h"

namespace {

using bmptest::Bytes;

void Fill(TDibGraphic& g, int w, int h, TImageFormat format) {
  g.NewImage(w, h, format, nullptr, 72, 96);
  for (int y = 0; y < h; ++y) {
    const int64_t used = (int64_t{w} * g.Header.biBitCount + 7) / 8;
    for (int64_t i = 0; i < used; ++i)
      g.ScanLine(y)[i] = static_cast<uint8_t>(i < 6 ? 0xC9 : (i * 5 + y * 3) / 4);
  }
}

Bytes Write(TDibGraphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

std::filesystem::path SeedFolder(const char* name) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  // Without the variable the path is empty, and both generators stop on that before they write a
  // file.
  if (!source) return {};
  const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

void Save(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
  // Binary mode keeps byte 0x0A from being expanded on Windows. An existing seed of the same name
  // is replaced.
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

const std::pair<TImageFormat, const char*> kFormats[] = {
    {ifBlackWhite, "bw"},      {ifGray16, "grey16"},     {ifColor16, "colour16"},
    {ifGray256, "grey256"},    {ifColor256, "colour256"}, {ifRgb24, "rgb24"},
};

}  // namespace

TEST(BmpPcxCorpus, DISABLED_GeneratePcx) {
  const auto dir = SeedFolder("fuzz_pcx");
  ASSERT_FALSE(dir.empty()) << "set ZQ_SOURCE_DIR to the source folder";
  for (const auto& [format, name] : kFormats) {
    TPcxGraphic g;
    Fill(g, 13, 5, format);
    Bytes file = Write(g);
    Save(dir, std::string(name) + ".pcx", file);
    if (format == ifRgb24) {
      // Keeps the 128-byte header and half of the encoded data, so the reader runs out of input
      // partway through the picture.
      file.resize(128 + (file.size() - 128) / 2);
      Save(dir, "rgb24_cut.pcx", file);
    }
  }
  // EGA planes (1 bit x 4), width 12.
  Bytes ega(128, 0);
  // Bytes 8 and 10 hold the last column and row, so 11 and 1 mean 12 x 2 pixels. Byte 65 gives 4
  // planes and byte 66 gives 2 bytes per plane row. The 16 colours of 3 bytes follow at offset 16.
  ega[0] = 10, ega[1] = 2, ega[2] = 1, ega[3] = 1, ega[8] = 11, ega[10] = 1, ega[65] = 4, ega[66] = 2;
  for (int i = 0; i < 48; ++i) ega[16 + i] = static_cast<uint8_t>(i * 5);
  for (int row = 0; row < 2; ++row)
    ega.insert(ega.end(), {0x80, 0xC1, 0xFF, 0x40, 0x0F, 0xC3, 0x11, 0xC1, 0xFF, 0x10});
  Save(dir, "ega_planes.pcx", ega);
}

TEST(BmpPcxCorpus, DISABLED_GenerateBmp) {
  const auto dir = SeedFolder("fuzz_bmp");
  ASSERT_FALSE(dir.empty()) << "set ZQ_SOURCE_DIR to the source folder";
  for (const auto& [format, name] : kFormats) {
    TBitmapGraphic g;
    Fill(g, 13, 5, format);
    Save(dir, std::string(name) + ".bmp", Write(g));
  }
  // The codec's own writer in the OS/2 1.1 form.
  {
    // Calls bmc_write directly, since the BMP graphic writes the 40-byte header. The plain graphic
    // just supplies the pixels and the palette.
    TDibGraphic g;
    Fill(g, 7, 3, ifColor16);
    BmcInfo info{};
    info.width = 7;
    info.height = 3;
    info.bits_per_pixel = 4;
    BmcRgb palette[256];
    LogPaletteToBmcPalette(g.LogPalette, palette);
    TMemoryStream s;
    ASSERT_EQ(bmc_write("File.bmp", static_cast<platform::TStream*>(&s), BMC_FILETYPE_BMP, &info,
                        palette, g.Bits, "1.1"),
              0);
    Save(dir, "os2_core_4bit.bmp", s.Bytes());
  }
  bmptest::BmpSpec rle8;
  rle8.width = 6;
  rle8.height = 3;
  rle8.bits = 8;
  rle8.compression = 1;
  rle8.table = bmptest::Ramp(256);
  // Three 5s and an absolute run of three fill row 0. After the end of line, the delta moves 2
  // right and 1 up, leaving row 1 untouched, and four 7s then finish row 2 exactly at width 6.
  rle8.pixels = {0x03, 0x05, 0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02,
                 0x02, 0x01, 0x04, 0x07, 0x00, 0x01};
  Save(dir, "rle8.bmp", MakeBmp(rle8));
  // The copy keeps the 6 x 3 size, while depth, compression, table and data are replaced to suit 4
  // bits.
  bmptest::BmpSpec rle4 = rle8;
  rle4.bits = 4;
  rle4.compression = 2;
  rle4.table = bmptest::Ramp(16);
  // The delta moves 1 right and 1 up, so the run of 5 starts at an odd pixel and stores 9, C, 9,
  // C, 9.
  rle4.pixels = {0x03, 0xAB, 0x00, 0x03, 0x12, 0x30, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01,
                 0x05, 0x9C, 0x00, 0x01};
  Save(dir, "rle4.bmp", MakeBmp(rle4));
  bmptest::BmpSpec array;
  array.array = true;
  array.header_size = 64;
  array.width = 3;
  array.height = 2;
  array.bits = 1;
  array.table = {{0, 0, 0}, {255, 255, 255}};
  array.pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
  Save(dir, "os2_array_64.bmp", MakeBmp(array));
  // Two traits the codec refuses, 32 bits and a negative height, in one seed. The data is 2 x 2
  // pixels of 4 bytes.
  bmptest::BmpSpec deep;
  deep.width = 2;
  deep.height = -2;
  deep.bits = 32;
  deep.x_pels = 2835;
  deep.pixels = Bytes(16, 0x7F);
  Save(dir, "topdown_32bit.bmp", MakeBmp(deep));
}
