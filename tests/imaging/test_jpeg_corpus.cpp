// Writes the JPEG fuzz target's seed files (fuzz/corpus/fuzz_jpeg) with the project's own
// writer and adapter. Disabled in normal runs; regenerate with
//   ZQ_SOURCE_DIR=<source folder> imaging_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*JpegCorpus*'
// (one command line).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RiVerEv.h"
#include "ZiDIruJpeg.h"
#include "test_jpeg_util.h"
#include "test_pictures.h"

namespace {

using testpics::Bytes;
using testpics::Written;

// Paints a repeatable gradient with a little noise. The seed is fixed, so every run gives the same
// pixels. Handles one byte per pixel or ifRgb24 only.
void Fill(TDibGraphic& g, int32_t w, int32_t h, TImageFormat format) {
  g.NewImage(w, h, format, nullptr, 72, 72);
  uint32_t seed = 99;
  const int32_t bytes = format == ifRgb24 ? 3 * w : w;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits of seed add 0 to 7, and the cast wraps at 256: i = 40, y = 2 gives 280
      // + 22 = 302 plus noise, so 46 to 53.
      g.ScanLine(y)[i] = static_cast<uint8_t>((i * 7 + y * 11) + (seed >> 29));
    }
}

// Settings the class never uses, straight through the adapter: restart markers, arithmetic
// coding, a four-component colour space.
Bytes WriteRaw(int components, J_COLOR_SPACE in, J_COLOR_SPACE jpeg, int restartRows, bool arith) {
  jpegtest::RawJpegSpec spec;
  spec.width = 24;
  spec.height = 16;
  spec.components = components;
  spec.in = in;
  spec.jpegSpace = jpeg;
  spec.densityUnit = 2;
  spec.xDensity = spec.yDensity = 40;
  spec.quality = 75;
  // Passing 0 still sets the optional, which writes libjpeg's own default of no restart markers; 1
  // puts a marker after each MCU row.
  spec.restartRows = restartRows;
  spec.arithmetic = arith;
  spec.sample = [](size_t i, int y) { return static_cast<JSAMPLE>(i * 5 + y * 9); };
  return jpegtest::RawJpeg(spec);
}

}  // namespace

TEST(JpegCorpus, DISABLED_Generate) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  // The assertion returns from the test, so a null pointer never reaches the path constructor.
  ASSERT_NE(source, nullptr) << "set ZQ_SOURCE_DIR to the source folder";
  const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus/fuzz_jpeg";
  std::filesystem::create_directories(dir);
  auto save = [&](const char* name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                      static_cast<std::streamsize>(b.size()));
  };

  TJpegGraphic grey;
  Fill(grey, 8, 8, ifGray256);
  save("grey_8x8.jpg", Written(grey));
  grey.Progressive = true;
  save("grey_progressive.jpg", Written(grey));

  TJpegGraphic colour;
  // Neither side is a multiple of 8, so the right and bottom blocks are only partly covered by
  // picture.
  Fill(colour, 17, 11, ifRgb24);
  const Bytes baseline = Written(colour);
  save("rgb_17x11.jpg", baseline);
  colour.Progressive = true;
  save("rgb_progressive.jpg", Written(colour));
  // Settings persist on the object; without this reset the optimized seed would be progressive
  // too.
  colour.Progressive = false;
  colour.OptimizeCoding = true;
  colour.Quality = 100;
  save("rgb_optimized_q100.jpg", Written(colour));

  Bytes noJfif = baseline;
  // Bytes 2 to 19 are the JFIF APP0 segment: a 2-byte marker plus 16 bytes, right after SOI.
  noJfif.erase(noJfif.begin() + 2, noJfif.begin() + 20);
  save("rgb_no_jfif.jpg", noJfif);
  // Dropping the last 40 bytes removes the end marker and the tail of the scan.
  save("rgb_cut.jpg", Bytes(baseline.begin(), baseline.begin() + static_cast<long>(baseline.size() - 40)));

  save("rgb_restart_dpcm.jpg", WriteRaw(3, JCS_RGB, JCS_YCbCr, 1, false));
  save("rgb_arithmetic.jpg", WriteRaw(3, JCS_RGB, JCS_YCbCr, 0, true));
  save("rgb_as_rgb.jpg", WriteRaw(3, JCS_RGB, JCS_RGB, 0, false));
  // TJpegGraphic refuses both four-component files, so these two seeds exercise the error path.
  save("cmyk.jpg", WriteRaw(4, JCS_CMYK, JCS_CMYK, 0, false));
  save("ycck.jpg", WriteRaw(4, JCS_CMYK, JCS_YCCK, 0, false));
}
