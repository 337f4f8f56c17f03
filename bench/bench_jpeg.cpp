// JPEG encode and decode of a 1920 x 1080 photo-like picture at quality 80 through
// TJpegGraphic, beside libjpeg's own API on the same pixels in the same run; megapixels per
// second, and the class's speed as a share of libjpeg's at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ImagingUnits.h"
#include "RiVerEv.h"
#include "bench_codec.h"
#include "bench_common.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 80;

// Smooth gradients with some texture and edges, like a photograph or a rendered screenshot.
TJpegGraphic& Picture() {
  static TJpegGraphic* picture = [] {
    auto* g = new TJpegGraphic;
    g->NewImage(kWidth, kHeight, ifRgb24, nullptr, 96, 96);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = g->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 24) & 15) - 8;
        const int block = ((x / 160) + (y / 120)) % 2 == 0 ? 30 : 0;
        auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        row[3 * x + 0] = clamp(x * 255 / kWidth + noise + block);
        row[3 * x + 1] = clamp(y * 255 / kHeight + noise);
        row[3 * x + 2] = clamp(((x + y) / 12) % 256 + noise - block);
      }
    }
    return g;
  }();
  return *picture;
}

// The same pixels in libjpeg's order (red, green, blue), top row first, one block.
const std::vector<JSAMPLE>& RgbPixels() {
  static const std::vector<JSAMPLE> pixels = [] {
    std::vector<JSAMPLE> p(size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* src = Picture().ScanLine(y);
      JSAMPLE* dst = p.data() + size_t{kWidth} * 3 * y;
      for (int x = 0; x < kWidth; ++x) {
        dst[3 * x + 0] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x + 0];
      }
    }
    return p;
  }();
  return pixels;
}

const std::vector<uint8_t>& EncodedFile() {
  static const std::vector<uint8_t> file = bench::FileOf(Picture());
  return file;
}

void SetMegapixels(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight); }

void BM_Encode_TJpegGraphic(benchmark::State& state) {
  TJpegGraphic& g = Picture();
  g.Quality = kQuality;
  bench::TimeWrites(state, g);
  SetMegapixels(state);
}

// libjpeg used directly: the same picture, top row first in memory, into a memory destination.
void LibjpegEncode(unsigned char*& out, unsigned long& outSize) {
  const std::vector<JSAMPLE>& pixels = RgbPixels();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(pixels.data()) + size_t{kWidth} * 3 * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  benchmark::DoNotOptimize(out);
}

void BM_Encode_libjpeg(benchmark::State& state) {
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  for (auto _ : state) LibjpegEncode(out, outSize);
  std::free(out);
  SetMegapixels(state);
}

// Both encoders in turn within each iteration: the ratio of their summed times.
void BM_EncodeRatio(benchmark::State& state) {
  TJpegGraphic& g = Picture();
  g.Quality = kQuality;
  TMemoryStream s;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  bench::TimeInterleaved(
      state, "ours/libjpeg",
      [&] {
        s.SetSize(0);
        s.SetPosition(0);
        g.WriteToStream(s);
        benchmark::DoNotOptimize(s.Memory());
      },
      [&] { LibjpegEncode(out, outSize); });
  std::free(out);
}

void BM_Decode_TJpegGraphic(benchmark::State& state) {
  TJpegGraphic g;
  bench::TimeSingleLoads(state, EncodedFile(), g);
  SetMegapixels(state);
}

void BM_Decode_libjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& file = EncodedFile();
  std::vector<JSAMPLE> pixels(size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + size_t{kWidth} * 3 * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
  SetMegapixels(state);
}

// Repetitions, and the ratio from their medians: a shared machine makes single runs swing.
BENCHMARK(BM_Encode_TJpegGraphic)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Encode_libjpeg)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_EncodeRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Decode_TJpegGraphic)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Decode_libjpeg)->Unit(benchmark::kMillisecond)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  // Each benchmark's median time per iteration (or its only run's time, when run with
  // --benchmark_repetitions=1).
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintEncodeDecodeShares(reporter, "TJpegGraphic", "libjpeg",
                                 "libjpeg's speed (medians)");
  bench::PrintRatio(reporter, "BM_EncodeRatio", "ours/libjpeg",
                    "Encode time, TJpegGraphic / libjpeg, interleaved", 1.05);
  benchmark::Shutdown();
  FinalizeImagingUnits();
  return 0;
}
