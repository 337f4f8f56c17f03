// Writes the icon fuzz target's seed files (fuzz/corpus/fuzz_icon) with the project's own icon
// writers: the icon class in each pixel format, and the icon's own 32-bit form. Run by hand
// with ZQ_SOURCE_DIR set to the source folder:
//   imaging_tests --gtest_also_run_disabled_tests --gtest_filter=IconCorpus.DISABLED_Generate
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeRaVori.h"
#include "DeRaVoriDraw.h"
#include "Icon.h"

namespace {

void Save(const std::filesystem::path& file, TMemoryStream& stream) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::streamsize>(stream.Size()));
}

TEST(IconCorpus, DISABLED_Generate) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "set ZQ_SOURCE_DIR to the source folder";
  const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus/fuzz_icon";
  std::filesystem::create_directories(dir);
  const TImageFormat formats[] = {ifBlackWhite, ifColor16, ifColor256, ifRgb24};
  for (TImageFormat f : formats) {
    TIconGraphic g;
    g.NewImage(5, 3, f, nullptr, 0, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) g.SetPixels(x, y, MakeRgb(x * 50, y * 80, 120));
    TMemoryStream s;
    g.WriteToStream(s);
    Save(dir / ("dib_" + std::to_string(g.Header.biBitCount) + "bit.ico"), s);
  }
  // The icon's own writer: 32 bits with alpha and a mask.
  TMemoryStream written;
  {
    TIconGraphic g;
    g.NewImage(4, 4, ifRgb24, nullptr, 0, 0);
    platform::TIcon icon;
    g.CopyTo(&icon);
    icon.SaveToStream(written);
  }
  Save(dir / "argb_32bit.ico", written);
}

}  // namespace
