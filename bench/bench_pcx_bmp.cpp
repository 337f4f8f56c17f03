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
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "RiDivEd.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "VeDezIv.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The windows desktop, drawn with the photo area's random numbers in the order g++ evaluated
// them when this benchmark painted it itself.
void PaintScreenshot(TDibGraphic& g) { bench::PaintWindowsDesktop(g, 7, bench::NoiseOrder::BlueFirst); }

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

void Rate(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight); }

void BM_PcxDecode(benchmark::State& state) {
  // The file stands in memory once; only the decode is timed.
  bench::TimeFreshReads<TPcxGraphic>(state, TheFiles().pcx);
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
  bench::TimeFreshReads<TBitmapGraphic>(state, TheFiles().bmp);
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

// The decode into a new picture beside the same decode into a picture whose memory is already
// touched.
void BM_BmpFreshBesideTouched(benchmark::State& state) {
  bench::TimeFreshBesideTouched<TBitmapGraphic>(state, TheFiles().bmp, BMC_FILETYPE_BMP, "inv");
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
BENCHMARK(BM_BmpFreshBesideTouched)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheFiles();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b, const char* what) {
    const double ra = reporter.Counter(a, "MP/s"), rb = reporter.Counter(b, "MP/s");
    if (ra > 0 && rb > 0) std::printf("%s: %.2f\n", what, ra / rb);
  };
  // Time ratios from rates: a slower decode has the lower rate.
  ratio("BM_ReadFileIntoMemory", "BM_BmpDecodeFromFile",
        "BMP decode from a file / reading the file into memory (time; target <= 2)");
  ratio("BM_BmpDecodeFromMemory", "BM_StbBmpDecode", "BMP decode speed / stb_image's");
  bench::PrintRatio(reporter, "BM_BmpFreshBesideTouched", "fresh/touched",
                    "BMP decode into a new picture / into touched memory", 1.3);
  benchmark::Shutdown();
  std::remove(TheFiles().bmpPath.c_str());
  return 0;
}
