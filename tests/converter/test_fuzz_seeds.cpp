// Writes the seed corpora of the converter's fuzz targets: for the QSH reader, with bitmapSave,
// every format, with and without a palette, an empty picture, and a file with an unknown chunk;
// for the other readers, TGA files of every depth the writer gives, run-length encoded or not,
// top-down as written and bottom-up, beside a few QSH files. Disabled: run it by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Seeds*' when a writer changes.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

TEST(FuzzSeeds, DISABLED_WriteQshSeeds) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string dir = std::string(source) + "/fuzz/corpus/fuzz_qsh/";
  for (int format = 0; format <= 7; ++format) {
    Bitmap* b = MakeBitmap(format, 9, 4);
    for (int i = 0; i < b->stride; ++i) b->pixels[i] = 0x5A;  // a run in the first row
    ASSERT_TRUE(SaveQsh(dir + "format" + std::to_string(format) + ".qsh", b));
    bitmapFree(b);
  }
  Bitmap* empty = MakeBitmap(3, 0, 0);
  ASSERT_TRUE(SaveQsh(dir + "empty.qsh", empty));
  bitmapFree(empty);
  Bitmap* b = MakeBitmap(5, 3, 2);
  Bytes file = QshBytes(b);
  Bytes extra = Cat({ChunkHeader(kiffId('N', 'O', 'T', 'E'), 0, 3), {'a', 'b', 'c', 0x20}});
  file.insert(file.begin() + 12 + 28, extra.begin(), extra.end());
  file[8] = uint8_t(file[8] + extra.size());
  WriteBytes(dir + "unknown_chunk.qsh", file);
  bitmapFree(b);
}

TEST(FuzzSeeds, DISABLED_WriteConverterReaderSeeds) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string dir = std::string(source) + "/fuzz/corpus/fuzz_converter/";
  Bitmap* b = MakeBitmap(7, 5, 3);
  for (int i = 0; i < b->stride * 3; ++i) b->pixels[i] = uint8_t(i < 8 ? 0x33 : i * 37);
  for (int depth : {16, 24, 32})
    for (bool compress : {false, true}) {
      TempDir temp;
      KeloFile* f = nullptr;
      ASSERT_TRUE(fileCreate(&f, (temp / "t.tga").c_str()));
      ASSERT_TRUE(targaWrite(b, f, compress, false, depth));
      Bytes tga = ReadBytes(temp / "t.tga");
      const std::string name = std::to_string(depth) + (compress ? "_rle" : "_raw");
      WriteBytes(dir + "top_down_" + name + ".tga", tga);
      tga[17] &= uint8_t(~0x20);  // the same rows, taken as bottom-up
      if (depth == 16) tga[16] = 15;
      WriteBytes(dir + "bottom_up_" + (depth == 16 ? "15" + name.substr(2) : name) + ".tga", tga);
    }
  bitmapFree(b);
  for (int format : {0, 4, 7}) {
    Bitmap* q = MakeBitmap(format, 9, 4);
    for (int i = 0; i < q->stride * 4; ++i) q->pixels[i] = uint8_t(i * 13);
    ASSERT_TRUE(SaveQsh(dir + "format" + std::to_string(format) + ".qsh", q));
    bitmapFree(q);
  }
}

}  // namespace
}  // namespace qsh2tga::testing
