// Loading and saving an enhanced metafile that carries one 1920 x 1080 true-colour picture
// through TMetaFileGraphic, beside loading and saving the same picture as BMP through
// TBitmapGraphic in the same run, in megapixels per second: from and into memory streams, and
// from and into files as Save As and the viewer use them. Target: within 2x of BMP both ways.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImagingUnits.h"
#include "VeDezIv.h"
#include "ZiDezEz.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"

namespace {

// Paints one desktop picture into both graphic classes and encodes each once; the load benchmarks
// share those bytes, while each save benchmark paints its own graphic before its timed loop.
// Control starts in main, which sets up Qt and the imaging units before TheFiles builds the
// graphics and checks the metafile round trip. The benchmarks then run under one reporter, and
// main picks the EMF and BMP results out of it by name to print one as a share of the other.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The fixed arguments give every graphic the same picture, which the byte comparison in TheFiles
// relies on.
void Paint(TDibGraphic& g) { bench::PaintWindowsDesktop(g, 7, bench::NoiseOrder::BlueFirst); }

struct Files {
  std::vector<uint8_t> emf;
  std::vector<uint8_t> bmp;
};

// The static local is built on the first call and shared afterwards, so the encoding and the check
// run once per process.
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
    // The sizes are tested first, so memcmp runs only on a picture of the expected dimensions. At
    // three bytes a pixel a row takes 1920 x 3 = 5760 bytes, already a multiple of four, so no
    // padding enters the comparison of 5760 x 1080 = 6220800 bytes.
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

// A file in the temporary folder, removed when the program ends.
std::string TempFile(const char* ext) {
  // The process id keeps concurrent runs apart and the counter keeps calls within one run apart:
  // process 1234 gets 1234_0, then 1234_1. Only the name is made here; the callers create the file
  // and remove it.
  static int n = 0;
  return (std::filesystem::temp_directory_path() /
          ("bench_metafile_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ext))
      .string();
}

template <class Graphic>
void SaveToFiles(benchmark::State& state, const char* ext) {
  Graphic g;
  Paint(g);
  const std::string path = TempFile(ext);
  // The first iteration creates the file and the later ones save over it.
  for (auto _ : state) g.SaveToFile(path);
  std::remove(path.c_str());
  Rate(state);
}

template <class Graphic>
void LoadFromFiles(benchmark::State& state, const std::vector<uint8_t>& file, const char* ext) {
  const std::string path = TempFile(ext);
  TMemoryStream(file.data(), static_cast<int64_t>(file.size())).SaveToFile(path);
  for (auto _ : state) {
    // A new graphic in each iteration keeps one load from reusing the memory of the last, so its
    // construction and destruction are part of the time.
    Graphic g;
    g.LoadFromFile(path);
    benchmark::DoNotOptimize(g.Bits);
  }
  std::remove(path.c_str());
  Rate(state);
}

void BM_EmfSaveToFile(benchmark::State& state) { SaveToFiles<TMetaFileGraphic>(state, ".emf"); }
void BM_BmpSaveToFile(benchmark::State& state) { SaveToFiles<TBitmapGraphic>(state, ".bmp"); }
void BM_EmfLoadFromFile(benchmark::State& state) {
  LoadFromFiles<TMetaFileGraphic>(state, TheFiles().emf, ".emf");
}
void BM_BmpLoadFromFile(benchmark::State& state) {
  LoadFromFiles<TBitmapGraphic>(state, TheFiles().bmp, ".bmp");
}

BENCHMARK(BM_BmpLoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfLoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpSaveToFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfSaveToFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmfSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already chosen in the environment. This has to precede
  // QGuiApplication, which reads the variable when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  InitializeImagingUnits();
  // Called here so that even a run filtered down to the save benchmarks passes the round-trip
  // check first.
  TheFiles();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Within 2x of BMP is 50 % of its speed or more.
  bench::PrintSpeedShare(reporter, "Load (target >= 50 %)", "BM_EmfLoad", "BM_BmpLoad",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  // The lookups go by text, so renaming a benchmark function means changing its name here too.
  bench::PrintSpeedShare(reporter, "Save (target >= 50 %)", "BM_EmfSave", "BM_BmpSave",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  bench::PrintSpeedShare(reporter, "Load from a file", "BM_EmfLoadFromFile", "BM_BmpLoadFromFile",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  bench::PrintSpeedShare(reporter, "Save to a file", "BM_EmfSaveToFile", "BM_BmpSaveToFile",
                         "TMetaFileGraphic", "TBitmapGraphic's speed");
  benchmark::Shutdown();
  return 0;
}
