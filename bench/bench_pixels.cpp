// Pixel access over a 1920 x 1080 picture in each format, and nearest-colour matching over a
// 256-colour palette with the cache cold and warm. Beside each Pixels figure runs the plain
// row routine on the same rows, the floor that Pixels' one indirect call sits on.
#include <benchmark/benchmark.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"

namespace {

// Times single-pixel reads and writes on one lazily built picture per format, and palette lookups
// on a converter that is either new or already filled. The pixel benchmarks share the pictures, so
// a write changes what a later read would see; the registration order puts both read benchmarks
// before the writes. Each takes its format from kFormats through the benchmark's argument.
constexpr int kW = 1920;
constexpr int kH = 1080;

// DenseRange(0, 5) below includes both ends and so covers these six entries; a new format needs a
// wider range and a larger array in Picture.
const TImageFormat kFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifRgb24};

TDibGraphic& Picture(TImageFormat f) {
  static TDibGraphic pictures[6];
  TDibGraphic& g = pictures[f];
  // Only the first request for a format allocates and fills its picture.
  if (g.IsEmptyImage()) {
    g.NewImage(kW, kH, f, nullptr, 0, 0);
    // The cast keeps the low eight bits, so byte 9 becomes 279 - 256 = 23. As 31 is odd, any 256
    // neighbouring bytes take all 256 values.
    for (int64_t i = 0; i < g.Header.biSizeImage; ++i) g.Bits[i] = static_cast<uint8_t>(i * 31);
  }
  return g;
}

void BM_PixelsRead(benchmark::State& state) {
  TDibGraphic& g = Picture(kFormats[state.range(0)]);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) sum += g.Pixels(x, y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetLabel(ImageFormatName(g.ImageFormat));
}

void BM_PixelsWrite(benchmark::State& state) {
  TDibGraphic& g = Picture(kFormats[state.range(0)]);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        g.SetPixels(x, y, MakeRgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 40));
    // Makes the compiler treat the stored pixels as observed, so the writes stay in the loop.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetLabel(ImageFormatName(g.ImageFormat));
}

void BM_RowRoutineRead(benchmark::State& state) {
  TDibGraphic& g = Picture(kFormats[state.range(0)]);
  // The routine is fetched once and the row address once per row, leaving one indirect call per
  // pixel.
  const TGetPixelRoutine get = g.GetPixelRoutine;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int y = 0; y < kH; ++y) {
      const uint8_t* row = g.ScanLine(y);
      for (int x = 0; x < kW; ++x) sum += get(row, x);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetLabel(ImageFormatName(g.ImageFormat));
}

// Colours spread over the cube so that nearly every lookup misses a fresh cache.
uint32_t SpreadColour(uint32_t i) { return (i * 2654435761u) & 0xFFFFFFu; }

void BM_NearestIndexCold(benchmark::State& state) {
  constexpr int kBatch = 1000;
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TRgbToPaletteConverter c(DefaultPalette[ifColor256]);
    state.ResumeTiming();
    // n carries on across iterations, so the second batch starts at colour number 1000.
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(c.NearestIndex(SpreadColour(static_cast<uint32_t>(n + i))));
    n += kBatch;
  }
  state.SetItemsProcessed(n);
}

void BM_NearestIndexWarm(benchmark::State& state) {
  TRgbToPaletteConverter c(DefaultPalette[ifColor256]);
  constexpr uint32_t kColours = 500;  // all in distinct slots
  for (uint32_t i = 0; i < kColours; ++i) c.NearestIndex(i * 2);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.NearestIndex(i * 2));
    // Wraps from 499 to 0 by comparison, which keeps a division out of the timed loop.
    i = i + 1 == kColours ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PixelsRead)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowRoutineRead)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelsWrite)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestIndexCold);
BENCHMARK(BM_NearestIndexWarm);

int main(int argc, char** argv) {
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeImagingUnits();
  return 0;
}
