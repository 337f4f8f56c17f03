// Loading and saving an enhanced metafile that carries one 1920 x 1080 true-colour picture
// through TMetaFileGraphic, beside loading and saving the same picture as BMP through
// TBitmapGraphic in the same run, in megapixels per second. Target: within 2x of BMP both ways.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImagingUnits.h"
#include "VeDezIv.h"
#include "ZiDezEz.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void Paint(TDibGraphic& g) { bench::PaintWindowsDesktop(g, 7, bench::NoiseOrder::BlueFirst); }

struct Files {
  std::vector<uint8_t> emf;
  std::vector<uint8_t> bmp;
};

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    TMetaFileGraphic emf;
    Paint(emf);
    f.emf = bench::FileOf(emf);
    TBitmapGraphic bmp;
    Paint(bmp);
    f.bmp = bench::FileOf(bmp);
    // The metafile must give the painted picture back before anything is timed.
    TMetaFileGraphic back;
    TMemoryStream s(f.emf.data(), static_cast<int64_t>(f.emf.size()));
    back.ReadFromStream(s);
    if (back.Width() != kWidth || back.Height() != kHeight ||
        std::memcmp(back.Bits, bmp.Bits, static_cast<size_t>(bmp.RowBytes) * kHeight) != 0) {
      std::fprintf(stderr, "the metafile does not give the painted picture back\n");
      std::exit(1);
    }
    std::printf("EMF file %zu bytes, BMP file %zu bytes\n", f.emf.size(), f.bmp.size());
    return f;
  }();
  return files;
}

void Rate(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight); }

void BM_EmfLoad(benchmark::State& state) {
  bench::TimeFreshReads<TMetaFileGraphic>(state, TheFiles().emf);
  Rate(state);
}

void BM_BmpLoad(benchmark::State& state) {
  bench::TimeFreshReads<TBitmapGraphic>(state, TheFiles().bmp);
  Rate(state);
}

void BM_EmfSave(benchmark::State& state) {
  TMetaFileGraphic g;
  Paint(g);
  bench::TimeWrites(state, g);
  Rate(state);
}

void BM_BmpSave(benchmark::State& state) {
  TBitmapGraphic g;
  Paint(g);
  bench::TimeWrites(state, g);
  Rate(state);
}

BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  InitializeImagingUnits();
  TheFiles();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Within 2x of BMP is 50 % of its speed or more.
  bench::PrintSpeedShare(reporter, "Load (target >= 50 %)", "BM_EmfLoad", "BM_BmpLoad",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  bench::PrintSpeedShare(reporter, "Save (target >= 50 %)", "BM_EmfSave", "BM_BmpSave",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  benchmark::Shutdown();
  return 0;
}
