// Decoding a screenshot TGA written by the converter's own writer (run-length, 24 bits, top-left
// origin, packets running across row ends), 1920 x 1080, into a TTgaGraphic, beside stb_image
// decoding the same bytes, in megapixels per second; the run ends with the ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "VeZizOd.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "qsh2tga.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop-like picture, top row first, blue-green-red: a flat background, windows with
// gradient title bars and flat client areas, lines of small "glyphs", and one noisy photo area.
std::vector<uint8_t> ScreenshotPixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
  bench::PaintWindowsDesktop(
      [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = b, p[1] = g, p[2] = r;
      },
      1, bench::NoiseOrder::RedFirst);
  return px;
}

// The picture as a screenshot holds it (16-bit 5-6-5 pixels, QSH format 3), written by the
// converter's own TGA writer: run-length, 24 bits, top-left origin.
qsh2tga::Bitmap* ScreenshotBitmap(const std::vector<uint8_t>& px) {
  qsh2tga::Bitmap* b = nullptr;
  if (!qsh2tga::bitmapCreate(&b, 3, kWidth, kHeight)) return nullptr;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b->pixels + static_cast<int64_t>(y) * b->stride;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
      const unsigned v = ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3);
      row[2 * x] = static_cast<uint8_t>(v & 0xFF);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return b;
}

std::vector<uint8_t> ConverterTga(const qsh2tga::Bitmap* b) {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_tga_XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  qsh2tga::KeloFile* f = nullptr;
  std::vector<uint8_t> bytes;
  if (qsh2tga::fileCreate(&f, name.data()) && qsh2tga::targaWrite(b, f, true, false, 24)) {
    std::ifstream in(name.data(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(name.data());
  return bytes;
}

const std::vector<uint8_t>& TheFile() {
  static const std::vector<uint8_t> file = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeImagingUnits();
    qsh2tga::Bitmap* shot = ScreenshotBitmap(ScreenshotPixels());
    std::vector<uint8_t> f = shot ? ConverterTga(shot) : std::vector<uint8_t>();
    // Both decoders must agree with the converter's picture before either is timed.
    TMemoryStream s(f.data(), static_cast<int64_t>(f.size()));
    TTgaGraphic g;
    g.ReadFromStream(s);
    int w = 0, h = 0, n = 0;
    uint8_t* stb = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 3);
    bool ok = stb && w == kWidth && h == kHeight && g.Width() == kWidth && g.Height() == kHeight;
    for (int y = 0; ok && y < kHeight; ++y) {
      const uint8_t* ours = g.ScanLine(y);
      const uint8_t* theirs = stb + static_cast<size_t>(y) * kWidth * 3;
      for (int x = 0; ok && x < kWidth; ++x) {
        const qsh2tga::Color c = qsh2tga::bitmapGetPixel(shot, x, y);
        ok = ours[3 * x] == c.blue && ours[3 * x + 1] == c.green && ours[3 * x + 2] == c.red &&
             theirs[3 * x] == c.red && theirs[3 * x + 1] == c.green && theirs[3 * x + 2] == c.blue;
      }
    }
    qsh2tga::bitmapFree(shot);
    stbi_image_free(stb);
    if (!ok) {
      std::fprintf(stderr, "the decoders do not agree with the picture\n");
      std::abort();
    }
    return f;
  }();
  return file;
}

void SetRate(benchmark::State& state) {
  bench::SetMegapixels(state, kWidth, kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TheFile().size()));
}

void BM_TgaGraphicDecode(benchmark::State& state) {
  bench::TimeFreshReads<TTgaGraphic>(state, TheFile());
  SetRate(state);
}
BENCHMARK(BM_TgaGraphicDecode)->Unit(benchmark::kMillisecond);

void BM_StbImageDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFile();
  for (auto _ : state) {
    int w, h, n;
    uint8_t* px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
  SetRate(state);
}
BENCHMARK(BM_StbImageDecode)->Unit(benchmark::kMillisecond);

// Both decoders in turn within each iteration, so that a change in the machine's load between
// two benchmarks cannot tilt the comparison: the ratio of their summed times.
void BM_DecodeRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<uint8_t>& file = TheFile();
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.SetPosition(0);
    {
      TTgaGraphic g;
      g.ReadFromStream(s);
      benchmark::DoNotOptimize(g.Bits);
    }
    const auto t1 = Clock::now();
    int w, h, n;
    uint8_t* px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["stb/ours"] = std::chrono::duration<double>(theirs).count() /
                               std::chrono::duration<double>(ours).count();
}
BENCHMARK(BM_DecodeRatio)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("file: %zu bytes (%d x %d, run-length, 24 bits)\n", TheFile().size(), kWidth,
              kHeight);
  // With repetitions the medians speak for the benchmarks; otherwise their single runs.
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("TTgaGraphic %.0f MP/s, stb_image %.0f MP/s\n",
              reporter.Counter("BM_TgaGraphicDecode", "MP/s"),
              reporter.Counter("BM_StbImageDecode", "MP/s"));
  std::printf("TTgaGraphic / stb_image, interleaved: %.2f x (target: at least 2)\n",
              reporter.Counter("BM_DecodeRatio", "stb/ours"));
  benchmark::Shutdown();
  return 0;
}
