// Decoding a screenshot TGA as the converter writes it (run-length, 24 bits, top-left origin,
// packets running across row ends), 1920 x 1080, into a TTgaGraphic, beside stb_image decoding
// the same bytes, in megapixels per second; the run ends with the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "VeZizOd.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop-like picture, top row first, blue-green-red: a flat background, windows with
// gradient title bars and flat client areas, lines of small "glyphs", and one noisy photo area.
std::vector<uint8_t> ScreenshotPixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
  auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
    p[0] = b, p[1] = g, p[2] = r;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) put(x, y, 0x80, 0x60, 0x20);
  std::mt19937 rng(1);
  struct Window {
    int x, y, w, h;
  };
  const Window windows[] = {{60, 40, 900, 640}, {700, 300, 1100, 700}, {200, 720, 600, 330}};
  for (const Window& w : windows) {
    for (int y = w.y; y < w.y + w.h && y < kHeight; ++y) {
      for (int x = w.x; x < w.x + w.w && x < kWidth; ++x) {
        if (y < w.y + 28) {
          put(x, y, static_cast<uint8_t>(0xC0 - (x - w.x) * 0x80 / w.w), 0x40, 0x10);
        } else {
          put(x, y, 0xF0, 0xF0, 0xF0);
        }
      }
    }
    // Lines of text: short runs of dark pixels with gaps.
    for (int line = w.y + 40; line + 12 < w.y + w.h && line + 12 < kHeight; line += 18) {
      for (int y = line; y < line + 12; ++y) {
        for (int x = w.x + 10; x < w.x + w.w - 10 && x < kWidth; ++x) {
          if ((rng() % 7) < 2) put(x, y, 0x20, 0x20, 0x20);
        }
      }
    }
  }
  for (int y = 760; y < 1040; ++y)
    for (int x = 1300; x < 1880; ++x)
      put(x, y, static_cast<uint8_t>(rng()), static_cast<uint8_t>(x + (rng() & 15)),
          static_cast<uint8_t>(y + (rng() & 15)));
  return px;
}

// Run-length packets over the whole picture as one flat stream, as the converter writes them.
std::vector<uint8_t> ConverterTga(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              kWidth & 0xFF, kWidth >> 8, kHeight & 0xFF, kHeight >> 8, 24, 0x20};
  const size_t n = px.size() / 3;
  auto same = [&](size_t a, size_t b) { return std::memcmp(&px[a * 3], &px[b * 3], 3) == 0; };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), &px[i * 3], &px[i * 3] + 3);
      i += run;
      continue;
    }
    size_t k = 1;
    while (i + k < n && k < 128 && !(i + k + 1 < n && same(i + k, i + k + 1))) ++k;
    out.push_back(static_cast<uint8_t>(k - 1));
    out.insert(out.end(), &px[i * 3], &px[(i + k) * 3]);
    i += k;
  }
  return out;
}

const std::vector<uint8_t>& TheFile() {
  static const std::vector<uint8_t> file = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeImagingUnits();
    const std::vector<uint8_t> px = ScreenshotPixels();
    std::vector<uint8_t> f = ConverterTga(px);
    // Both decoders must agree with the picture before either is timed.
    TMemoryStream s(f.data(), static_cast<int64_t>(f.size()));
    TTgaGraphic g;
    g.ReadFromStream(s);
    int w = 0, h = 0, n = 0;
    uint8_t* stb = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 3);
    bool ok = stb && w == kWidth && h == kHeight && g.Width() == kWidth && g.Height() == kHeight;
    for (int y = 0; ok && y < kHeight; ++y) {
      const uint8_t* ours = g.ScanLine(y);
      const uint8_t* want = &px[static_cast<size_t>(y) * kWidth * 3];
      const uint8_t* theirs = stb + static_cast<size_t>(y) * kWidth * 3;
      for (int x = 0; ok && x < kWidth * 3; x += 3)
        ok = std::memcmp(ours + x, want + x, 3) == 0 && theirs[x] == want[x + 2] &&
             theirs[x + 1] == want[x + 1] && theirs[x + 2] == want[x];
    }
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
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TheFile().size()));
}

void BM_TgaGraphicDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFile();
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    TTgaGraphic g;
    g.ReadFromStream(s);
    benchmark::DoNotOptimize(g.Bits);
  }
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

// Keeps the console output and remembers each benchmark's rate for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("MP/s");
      if (it == r.counters.end()) continue;
      // With repetitions the median speaks for the benchmark; otherwise its single run.
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[name] = it->second.value;
      else if (r.run_type == Run::RT_Iteration)
        rates[name] = it->second.value;
    }
    for (const auto& [name, value] : medians) rates[name] = value;
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("file: %zu bytes (%d x %d, run-length, 24 bits)\n", TheFile().size(), kWidth,
              kHeight);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.rates.find("BM_TgaGraphicDecode");
  const auto stb = reporter.rates.find("BM_StbImageDecode");
  if (ours != reporter.rates.end() && stb != reporter.rates.end() && stb->second > 0)
    std::printf("TTgaGraphic / stb_image: %.2f x (target: at least 2)\n", ours->second / stb->second);
  benchmark::Shutdown();
  return 0;
}
