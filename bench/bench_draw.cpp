// Drawing a 1920 x 1080 true-colour picture into a view: fitted into 375 x 296, and at 300 %
// into a 660 x 560 viewport scrolled to the middle, through DrawOnCanvas on a painter as a
// view's paint event has it; beside the limit, a plain QPainter::drawImage of a prepared QImage
// of the drawn size, in the same run. Repeated frames, and frames that scroll by a pixel each
// (nothing scaled before can be reused). Frames per second, and the ratios to the limit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Canvas.h"
#include "DeRaVori.h"
#include "DeRaVoriDraw.h"
#include "ImagingUnits.h"
#include "bench_common.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

TDibGraphic& Picture() {
  static TDibGraphic* picture = [] {
    auto* g = new TDibGraphic;
    g->NewImage(kWidth, kHeight, ifRgb24, nullptr, 96, 96);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = g->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<uint8_t>(x);
        row[3 * x + 1] = static_cast<uint8_t>(y);
        row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      }
    }
    return g;
  }();
  return *picture;
}

// The view's backing store as Qt's raster windows have it.
QImage View(int w, int h) {
  QImage v(w, h, QImage::Format_ARGB32_Premultiplied);
  v.fill(Qt::gray);
  return v;
}

// Fit: 1920 x 1080 into 375 x 296 keeps the aspect ratio: 375 x 211, centred.
const platform::TRect kFit = platform::Rect(0, 42, 375, 253);
// 300 %: 5760 x 3240, scrolled so that the 660 x 560 viewport shows the middle.
const platform::TRect kZoom = platform::Rect(-(5760 - 660) / 2, -(3240 - 560) / 2,
                                             -(5760 - 660) / 2 + 5760, -(3240 - 560) / 2 + 3240);

void DrawFrames(benchmark::State& state, int w, int h, const platform::TRect& r) {
  QImage view = View(w, h);
  TDibGraphic& g = Picture();
  PictureImage(g);  // the first paint after a change converts; frames after it do not
  for (auto _ : state) {
    QPainter painter(&view);
    platform::TCanvas canvas(&painter);
    g.DrawOnCanvas(canvas, r);
    painter.end();
    benchmark::DoNotOptimize(view.constBits());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// Every frame scrolled by one pixel: nothing scaled before can be reused.
void ScrollFrames(benchmark::State& state, int w, int h, const platform::TRect& r) {
  QImage view = View(w, h);
  TDibGraphic& g = Picture();
  PictureImage(g);
  int step = 0;
  for (auto _ : state) {
    const int d = step++ % 64;
    QPainter painter(&view);
    platform::TCanvas canvas(&painter);
    g.DrawOnCanvas(canvas, platform::Rect(r.Left - d, r.Top - d, r.Right - d, r.Bottom - d));
    painter.end();
    benchmark::DoNotOptimize(view.constBits());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

void LimitFrames(benchmark::State& state, int w, int h, const QRect& at) {
  QImage view = View(w, h);
  QImage prepared(at.size(), QImage::Format_RGB32);
  prepared.fill(Qt::darkCyan);
  for (auto _ : state) {
    QPainter painter(&view);
    painter.drawImage(at.topLeft(), prepared);
    painter.end();
    benchmark::DoNotOptimize(view.constBits());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

void BM_Fit_DrawOnCanvas(benchmark::State& s) { DrawFrames(s, 375, 296, kFit); }
void BM_Fit_Limit(benchmark::State& s) { LimitFrames(s, 375, 296, QRect(0, 42, 375, 211)); }
void BM_Fit_Scrolling(benchmark::State& s) { ScrollFrames(s, 375, 296, kFit); }
void BM_Zoom300_DrawOnCanvas(benchmark::State& s) { DrawFrames(s, 660, 560, kZoom); }
void BM_Zoom300_Scrolling(benchmark::State& s) { ScrollFrames(s, 660, 560, kZoom); }
void BM_Zoom300_Limit(benchmark::State& s) { LimitFrames(s, 660, 560, QRect(0, 0, 660, 560)); }

// What one picture change costs: the conversion of the stored rows, once.
void BM_ConvertAfterChange(benchmark::State& state) {
  TDibGraphic& g = Picture();
  for (auto _ : state) {
    PixelsChanged(g);
    benchmark::DoNotOptimize(PictureImage(g).constBits());
  }
}

BENCHMARK(BM_Fit_DrawOnCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit_Scrolling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit_Limit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoom300_DrawOnCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoom300_Scrolling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoom300_Limit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* what : {"Fit", "Zoom300"})
    for (const char* how : {"DrawOnCanvas", "Scrolling"}) {
      const std::string ours = std::string("BM_") + what + "_" + how;
      const std::string limit = std::string("BM_") + what + "_Limit";
      if (reporter.Time(ours) > 0 && reporter.Time(limit) > 0)
        std::printf("%s %s: %.2f times the limit's time per frame\n", what, how,
                    reporter.Time(ours) / reporter.Time(limit));
    }
  benchmark::Shutdown();
  FinalizeImagingUnits();
  return 0;
}
