// Writes the QSH fuzz target's seed corpus with bitmapSave: every format, with and without a
// palette, an empty picture, and a file with an unknown chunk. Disabled: run it by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Seeds*' when the writer changes.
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

}  // namespace
}  // namespace qsh2tga::testing
