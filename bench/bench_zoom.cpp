// The zoom window at 300 % on a 1920 x 1080 screenshot, in its largest size (660 x 560): a
// repaint, a one-pixel scroll and a change of percentage, each beside a plain blit of the same
// visible area in the same run; and a grab of a 600 x 400 displayed region through the
// clipboard and back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "AppException.h"
#include "Clipboard.h"
#include "DeRaVori.h"
#include "Dialogs.h"
#include "ImageScrollBox.h"
#include "ImagingUnits.h"
#include "Unit2.h"
#include "VeZizOd.h"
#include "bench_common.h"
#include "bench_desktop.h"

namespace {

QTemporaryDir& Work() {
  static QTemporaryDir dir(QDir::tempPath() + "/zqbench-XXXXXX");
  return dir;
}

// The zoom window as the Zoom button opens it on the screenshot, at 300 %, scrolled to the
// middle of the picture.
TZoomView& Window() {
  static TZoomView* window = [] {
    const std::string shot = Work().path().toStdString() + "/shot.tga";
    TTgaGraphic tga;
    bench::FillGradientDesktop(tga, true);
    tga.SaveToFile(shot);
    auto* w = new TZoomView();
    w->resize(660, 560);
    w->show();
    QElapsedTimer clock;
    clock.start();
    while (!(w->windowHandle() != nullptr && w->windowHandle()->isExposed()) &&
           clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto* view = w->findChild<imageview::TImageScrollBox*>("ImageScrollBox1");
    view->SetMouseMode(1);
    view->LoadFromFile(shot);
    w->findChild<QLineEdit*>("ZoomEdit")->setText("300");
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    return w;
  }();
  return *window;
}

imageview::TImageScrollBox& View() {
  return *Window().findChild<imageview::TImageScrollBox*>("ImageScrollBox1");
}

// Times the view's own paint events (the picture, the background and the band), so that each
// step is known to have painted and its paint can be told from the rest of the window's frame
// (the scroll bars, the window system moving pixels).
struct PaintTimer : QObject {
  int paints = 0;
  qint64 nanoseconds = 0;
  bool inside = false;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Paint || inside) return false;
    inside = true;
    QElapsedTimer t;
    t.start();
    QCoreApplication::sendEvent(watched, e);
    nanoseconds += t.nsecsElapsed();
    inside = false;
    ++paints;
    return true;
  }
};

PaintTimer& Paints() {
  static PaintTimer* timer = [] {
    auto* p = new PaintTimer;
    View().viewport()->installEventFilter(p);
    return p;
  }();
  return *timer;
}

// Paints what is pending into the window's backing store now, as the next frame would.
void Flush() { QCoreApplication::sendPostedEvents(); }

// Runs Step once per iteration; the time reported is the view's paint, the counter frame_us the
// whole step (what changed, the window's paint and Qt's work around it).
template <class F>
void Frames(benchmark::State& state, F&& Step) {
  Flush();
  QElapsedTimer frame;
  qint64 frames = 0;
  for (auto _ : state) {
    const int before = Paints().paints;
    const qint64 painted = Paints().nanoseconds;
    frame.start();
    Step();
    frames += frame.nsecsElapsed();
    if (Paints().paints == before) {
      state.SkipWithError("a step did not paint the view");
      break;
    }
    state.SetIterationTime((Paints().nanoseconds - painted) * 1e-9);
  }
  state.counters["frame_us"] =
      benchmark::Counter(frames * 1e-3 / std::max<int64_t>(1, state.iterations()));
}

// An expose of the whole view: everything repainted.
void BM_Zoom300_Repaint(benchmark::State& state) {
  Frames(state, [] { View().viewport()->repaint(); });
}

void BM_Zoom300_ScrollOnePixel(benchmark::State& state) {
  QScrollBar* bar = View().horizontalScrollBar();
  const int middle = bar->value();
  int step = 0;
  Frames(state, [&] {
    bar->setValue(middle + 1 + step++ % 64);
    Flush();
  });
  bar->setValue(middle);
  Flush();
}

// Every step another percentage (near 300 %): the visible part is scaled anew.
void BM_Zoom300_ChangePercent(benchmark::State& state) {
  auto* edit = Window().findChild<QLineEdit*>("ZoomEdit");
  int step = 0;
  Frames(state, [&] {
    edit->setText(QString::number(299 - step++ % 16));
    Flush();
  });
  edit->setText("300");
  Flush();
}

// The limit: a plain blit of a prepared picture of the visible area, of the backing store's
// format, onto a target of that size.
void BM_Zoom300_Blit(benchmark::State& state) {
  const QSize size = View().viewport()->size();
  QImage target(size, QImage::Format_ARGB32_Premultiplied);
  QImage prepared(size, QImage::Format_ARGB32_Premultiplied);
  prepared.fill(Qt::darkCyan);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.drawImage(0, 0, prepared);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

// What a grab does between the question and the view's update: the cut from the displayed
// picture, onto the clipboard, and back into a picture.
void BM_Grab600x400ThroughTheClipboard(benchmark::State& state) {
  const platform::TRect rect = platform::Rect(1000, 700, 1600, 1100);
  for (auto _ : state) {
    std::unique_ptr<TDibGraphic> region = View().DisplayedRegion(rect);
    platform::Clipboard()->CopyFrom(region.get());
    TDibGraphic back;
    back.CopyFrom(platform::Clipboard());
    if (back.Width() != 600 || back.Height() != 400) state.SkipWithError("the grab failed");
  }
}

BENCHMARK(BM_Zoom300_Repaint)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Zoom300_ScrollOnePixel)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Zoom300_ChangePercent)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Zoom300_Blit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grab600x400ThroughTheClipboard)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  platform::SetApplicationTitle("VRX QSH file Viewer");
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double blit = reporter.Time("BM_Zoom300_Blit");
  for (const char* what : {"Repaint", "ScrollOnePixel", "ChangePercent"}) {
    const double ours = reporter.Time(std::string("BM_Zoom300_") + what);
    if (ours > 0 && blit > 0)
      std::printf("Zoom 300 %% %s: the view's paint takes %.2f times the blit's time (whole "
                  "frame %.0f us)\n",
                  what, ours / blit,
                  reporter.Counter(std::string("BM_Zoom300_") + what, "frame_us"));
  }
  if (reporter.Has("BM_Grab600x400ThroughTheClipboard"))
    std::printf("Grab of 600 x 400 through the clipboard and back: %.2f ms\n",
                reporter.Time("BM_Grab600x400ThroughTheClipboard"));
  benchmark::Shutdown();
  delete &Window();
  FinalizeImagingUnits();
  return 0;
}
