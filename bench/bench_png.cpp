// PNG encode and decode of a 1920 x 1080 screenshot-like picture through TPngGraphic, beside
// libpng's own simplified API (png_image) on the same pixels at the same zlib level (libpng's
// default, 6) in the same run; megapixels per second, and the class's speed as a share of
// libpng's at the end. The class's own defaults (level 5, Adam7) are measured as well.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "ImagingUnits.h"
#include "ZeVerIr.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// A CompressionLevel outside 0..2 makes no level call: libpng's default, as png_image uses.
constexpr uint8_t kLibpngDefaultLevel = 7;

// A desktop: a gradient wallpaper, flat windows with title bars, rows of text-like glyphs with
// gaps between words, and a few noisy photo thumbnails.
TPngGraphic& Picture() {
  static TPngGraphic* picture = [] {
    auto* g = new TPngGraphic;
    bench::FillGradientDesktop(*g, /*wordGaps=*/true);
    return g;
  }();
  return *picture;
}

png_image ImageHeader() {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_BGR;
  return image;
}

// The picture's own rows (bottom-up, blue first, padded): a negative stride lets png_image
// take them where they lie, as the class does. With a negative stride png_image is given the
// block's start, and finds the top row at its end.
png_int_32 PictureStride() { return -Picture().RowBytes; }  // in samples: one byte each
const void* PictureFirstRow() { return Picture().Bits; }

// The file both decoders read: the one png_image writes (8-bit RGB with sRGB), so neither
// corrects gamma.
const std::vector<uint8_t>& EncodedFile() {
  static const std::vector<uint8_t> file = [] {
    png_image image = ImageHeader();
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, PictureFirstRow(), PictureStride(), nullptr);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, PictureFirstRow(), PictureStride(),
                                   nullptr)) {
      std::fprintf(stderr, "png_image: %s\n", image.message);
      std::abort();
    }
    out.resize(size);
    return out;
  }();
  return file;
}

void SetMegapixels(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight); }

void EncodeWith(benchmark::State& state, uint8_t level, bool interlaced) {
  TPngGraphic& g = Picture();
  g.CompressionLevel = level;
  g.Interlaced = interlaced;
  state.counters["bytes"] = static_cast<double>(bench::TimeWrites(state, g));
  SetMegapixels(state);
}

void BM_Encode_TPngGraphic(benchmark::State& state) {
  EncodeWith(state, kLibpngDefaultLevel, false);
}

void BM_Encode_TPngGraphic_Defaults(benchmark::State& state) { EncodeWith(state, 1, true); }

void BM_Encode_libpng(benchmark::State& state) {
  png_image probe = ImageHeader();
  png_alloc_size_t capacity = PNG_IMAGE_PNG_SIZE_MAX(probe);
  std::vector<uint8_t> out(capacity);
  png_alloc_size_t size = 0;
  for (auto _ : state) {
    png_image image = ImageHeader();
    size = capacity;
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, PictureFirstRow(), PictureStride(),
                                   nullptr)) {
      state.SkipWithError(image.message);
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  SetMegapixels(state);
}

void BM_Decode_TPngGraphic(benchmark::State& state) {
  TPngGraphic g;
  bench::TimeSingleLoads(state, EncodedFile(), g);
  SetMegapixels(state);
}

void BM_Decode_libpng(benchmark::State& state) {
  const std::vector<uint8_t>& file = EncodedFile();
  // Into a picture's own block, bottom-up, as the class reads.
  TDibGraphic target;
  target.NewImage(kWidth, kHeight, ifRgb24, nullptr, 96, 96);
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGR;
    if (!png_image_finish_read(&image, nullptr, target.Bits, -target.RowBytes, nullptr)) {
      state.SkipWithError(image.message);
      break;
    }
    benchmark::DoNotOptimize(target.Bits);
  }
  SetMegapixels(state);
}

BENCHMARK(BM_Encode_TPngGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_TPngGraphic_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_TPngGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_libpng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitializeImagingUnits();
  // libpng's warnings would open boxes; a benchmark answers them unseen.
  platform::SetMessageHandler(
      [](const platform::MessageRequest&) { return platform::MsgResult::Ok; });
  benchmark::Initialize(&argc, argv);
  // With --benchmark_repetitions the ratios come from the medians (the machine may be busy).
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintEncodeDecodeShares(reporter, "TPngGraphic", "libpng", "libpng's png_image speed");
  benchmark::Shutdown();
  FinalizeImagingUnits();
  return 0;
}
