// PCX and BMP decode and encode of a 1920 x 1080 true-colour screenshot-like picture through
// TPcxGraphic and TBitmapGraphic, in megapixels per second. The uncompressed BMP decode is
// measured beside two limits, in the same run: reading the same file into memory (one read into
// a new buffer), and stb_image decoding the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "RiDivEd.h"
#include "VeDezIv.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// A desktop: flat background, windows with gradient title bars and flat client areas, lines of
// small dark "glyphs", and one noisy photo-like area.
void PaintScreenshot(TDibGraphic& g) {
  g.NewImage(kWidth, kHeight, ifRgb24, nullptr, 96, 96);
  auto put = [&](int x, int y, uint8_t r, uint8_t gr, uint8_t b) {
    uint8_t* p = g.ScanLine(y) + 3 * x;
    p[0] = b, p[1] = gr, p[2] = r;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) put(x, y, 0x20, 0x60, 0x80);
  std::mt19937 rng(7);
  struct Box {
    int x, y, w, h;
  };
  for (const Box& w : {Box{60, 40, 900, 640}, Box{700, 300, 1100, 700}, Box{200, 720, 600, 330}}) {
    for (int y = w.y; y < std::min(w.y + w.h, kHeight); ++y)
      for (int x = w.x; x < std::min(w.x + w.w, kWidth); ++x) {
        if (y < w.y + 28)
          put(x, y, 0x10, 0x40, static_cast<uint8_t>(0xC0 - (x - w.x) * 0x80 / w.w));
        else
          put(x, y, 0xF0, 0xF0, 0xF0);
      }
    for (int line = w.y + 40; line + 12 < std::min(w.y + w.h, kHeight); line += 18)
      for (int y = line; y < line + 12; ++y)
        for (int x = w.x + 10; x < std::min(w.x + w.w - 10, kWidth); ++x)
          if (rng() % 7 < 2) put(x, y, 0x20, 0x20, 0x20);
  }
  for (int y = 760; y < 1040; ++y)
    for (int x = 1300; x < 1880; ++x)
      put(x, y, static_cast<uint8_t>(y + (rng() & 15)), static_cast<uint8_t>(x + (rng() & 15)),
          static_cast<uint8_t>(rng()));
}

struct Files {
  std::vector<uint8_t> pcx;
  std::vector<uint8_t> bmp;
  std::string bmpPath;  // the BMP on disk, for the file-reading limit
};

std::vector<uint8_t> Write(TDibGraphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

bool Same(const TDibGraphic& a, const TDibGraphic& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && a.ImageFormat == b.ImageFormat &&
         std::memcmp(a.Bits, b.Bits, static_cast<size_t>(a.RowBytes) * a.Height()) == 0;
}

const Files& TheFiles() {
  static const Files files = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeImagingUnits();
    Files f;
    TPcxGraphic pcx;
    PaintScreenshot(pcx);
    f.pcx = Write(pcx);
    TBitmapGraphic bmp;
    PaintScreenshot(bmp);
    f.bmp = Write(bmp);
    f.bmpPath = (std::filesystem::temp_directory_path() /
                 ("bench_pcx_bmp_" + std::to_string(::getpid()) + ".bmp"))
                    .string();
    TMemoryStream(f.bmp.data(), static_cast<int64_t>(f.bmp.size())).SaveToFile(f.bmpPath);

    // Every decoder must give the painted picture back before anything is timed.
    TPcxGraphic pcxBack;
    TMemoryStream ps(f.pcx.data(), static_cast<int64_t>(f.pcx.size()));
    pcxBack.ReadFromStream(ps);
    TBitmapGraphic bmpBack;
    TMemoryStream bs(f.bmp.data(), static_cast<int64_t>(f.bmp.size()));
    bmpBack.ReadFromStream(bs);
    int w = 0, h = 0, n = 0;
    uint8_t* stb = stbi_load_from_memory(f.bmp.data(), static_cast<int>(f.bmp.size()), &w, &h, &n, 3);
    bool ok = Same(pcx, pcxBack) && Same(bmp, bmpBack) && stb && w == kWidth && h == kHeight;
    for (int y = 0; ok && y < kHeight; ++y)
      for (int x = 0; ok && x < kWidth; ++x) {
        const uint8_t* s = stb + (static_cast<size_t>(y) * kWidth + x) * 3;
        const uint8_t* p = bmp.ScanLine(y) + 3 * x;
        ok = s[0] == p[2] && s[1] == p[1] && s[2] == p[0];
      }
    stbi_image_free(stb);
    if (!ok) {
      std::fprintf(stderr, "the decoders disagree with the painted picture\n");
      std::exit(1);
    }
    std::printf("PCX file %zu bytes, BMP file %zu bytes\n", f.pcx.size(), f.bmp.size());
    return f;
  }();
  return files;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_PcxDecode(benchmark::State& state) {
  const auto& file = TheFiles().pcx;
  // The file stands in memory once; only the decode is timed.
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    TPcxGraphic g;
    g.ReadFromStream(s);
    benchmark::DoNotOptimize(g.Bits);
  }
  Rate(state);
}

void BM_PcxEncode(benchmark::State& state) {
  TPcxGraphic g;
  PaintScreenshot(g);
  for (auto _ : state) {
    TMemoryStream s;
    g.WriteToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  Rate(state);
}

void BM_BmpDecodeFromMemory(benchmark::State& state) {
  const auto& file = TheFiles().bmp;
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    TBitmapGraphic g;
    g.ReadFromStream(s);
    benchmark::DoNotOptimize(g.Bits);
  }
  Rate(state);
}

void BM_BmpDecodeFromFile(benchmark::State& state) {
  const std::string& path = TheFiles().bmpPath;
  for (auto _ : state) {
    platform::TFileStream s(path, platform::fmOpenRead);
    TBitmapGraphic g;
    g.ReadFromStream(s);
    benchmark::DoNotOptimize(g.Bits);
  }
  Rate(state);
}

// The limit: the same file read into a new buffer of its size, in one read.
void BM_ReadFileIntoMemory(benchmark::State& state) {
  const std::string& path = TheFiles().bmpPath;
  for (auto _ : state) {
    platform::TFileStream s(path, platform::fmOpenRead);
    const int64_t size = s.Size();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size)]);
    s.ReadBuffer(buffer.get(), size);
    benchmark::DoNotOptimize(buffer.get());
  }
  Rate(state);
}

void BM_StbBmpDecode(benchmark::State& state) {
  const auto& file = TheFiles().bmp;
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    uint8_t* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  Rate(state);
}

void BM_BmpEncode(benchmark::State& state) {
  TBitmapGraphic g;
  PaintScreenshot(g);
  for (auto _ : state) {
    TMemoryStream s;
    g.WriteToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  Rate(state);
}

BENCHMARK(BM_PcxDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PcxEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpDecodeFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpDecodeFromMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StbBmpDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the console output and remembers each benchmark's rate for the closing ratios.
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
      else if (r.run_type == Run::RT_Iteration && !medians.count(name))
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
  TheFiles();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = reporter.rates;
  auto ratio = [&](const char* a, const char* b, const char* what) {
    if (r.count(a) && r.count(b) && r[b] > 0) std::printf("%s: %.2f\n", what, r[a] / r[b]);
  };
  // Time ratios from rates: a slower decode has the lower rate.
  ratio("BM_ReadFileIntoMemory", "BM_BmpDecodeFromFile",
        "BMP decode from a file / reading the file into memory (time; target <= 2)");
  ratio("BM_BmpDecodeFromMemory", "BM_StbBmpDecode", "BMP decode speed / stb_image's");
  benchmark::Shutdown();
  std::remove(TheFiles().bmpPath.c_str());
  return 0;
}
