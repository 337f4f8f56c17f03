// The viewer's main road for a 1920 x 1080 screenshot, stage by stage: starting the converter
// (posix_spawn beside fork + exec of the same process, with 256 MiB resident), waiting for it
// and handing the outcome to the user-interface thread, loading the TGA into the main picture,
// the first paint of the fitted picture, and the whole road from the double-click to the painted
// view through the real main form.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppException.h"
#include "DeRaVori.h"
#include "Dialogs.h"
#include "FileControls.h"
#include "FileRoutines.h"
#include "ImageScrollBox.h"
#include "ImagingUnits.h"
#include "ProgramMain.h"
#include "SpawnApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "VeZizOd.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "viewer/QshFixture.h"

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QTemporaryDir& Work() {
  static QTemporaryDir dir(QDir::tempPath() + "/zqbench-XXXXXX");
  return dir;
}
std::string WorkPath(const std::string& name) { return Work().path().toStdString() + "/" + name; }

// A screenshot-like picture: flat areas and edges, as run-length encoding meets them.
void FillScreenshot(TDibGraphic& g) {
  g.NewImage(kWidth, kHeight, ifRgb24, nullptr, 96, 96);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = g.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool window = x > 200 && x < 1500 && y > 100 && y < 900;
      const uint8_t v = window ? static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 240 : 30) : 90;
      row[3 * x] = v;
      row[3 * x + 1] = window ? v : 120;
      row[3 * x + 2] = static_cast<uint8_t>(window ? 255 - v : 60);
    }
  }
}

const std::string& TgaFixture() {
  static const std::string path = [] {
    const std::string p = WorkPath("shot.tga");
    TTgaGraphic tga;
    FillScreenshot(tga);
    tga.SaveToFile(p);
    return p;
  }();
  return path;
}

void WaitFor(platform::TSpawnApplication& spawn) {
  while (spawn.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Start and outcome of a program that does nothing: the cost of the spawn component itself.
void BM_SpawnAndOutcome(benchmark::State& state) {
  platform::TSpawnApplication spawn;
  spawn.FileName = "/bin/true";
  spawn.TimeOut = 5;
  double startSeconds = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    spawn.Execute();
    startSeconds += t.nsecsElapsed() * 1e-9;
    WaitFor(spawn);
  }
  state.counters["start_ms"] =
      benchmark::Counter(startSeconds * 1e3 / state.iterations());
}
BENCHMARK(BM_SpawnAndOutcome)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starting a program from a process with 256 MiB resident: posix_spawn (what the viewer does)
// beside fork + exec, in the same run.
std::vector<char>& Resident() {
  static std::vector<char> block = [] {
    std::vector<char> b(256u << 20);
    for (size_t i = 0; i < b.size(); i += 4096) b[i] = 1;
    return b;
  }();
  return block;
}

void BM_StartWith256MiB_PosixSpawn(benchmark::State& state) {
  Resident();
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t pid;
    posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    state.PauseTiming();
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartWith256MiB_PosixSpawn)->Unit(benchmark::kMillisecond);

void BM_StartWith256MiB_ForkExec(benchmark::State& state) {
  Resident();
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execv("/bin/true", argv);
      _exit(127);
    }
    state.PauseTiming();
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartWith256MiB_ForkExec)->Unit(benchmark::kMillisecond);

// Loading the temporary TGA into the main picture (through the registry).
void BM_LoadTga1080p(benchmark::State& state) {
  imageview::TImageScrollBox view;
  for (auto _ : state) view.LoadFromFile(TgaFixture());
}
BENCHMARK(BM_LoadTga1080p)->Unit(benchmark::kMillisecond);

// The first paint after a load: the picture converted for painting and drawn fitted into the
// main picture's 373 x 294.
void BM_FirstPaint1080p(benchmark::State& state) {
  imageview::TImageScrollBox view;
  view.resize(375, 296);
  view.setZoomMode(imageview::zmFitWidth);
  view.show();
  view.LoadFromFile(TgaFixture());
  QImage target(view.viewport()->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    view.UpdateView();  // forgets what was converted
    view.viewport()->render(&target);
  }
}
BENCHMARK(BM_FirstPaint1080p)->Unit(benchmark::kMillisecond);

// The whole road through the real main form: the double-click's handler (which starts the
// converter), the conversion until its outcome reaches the user-interface thread, the load of the
// TGA in the outcome handler, and the first paint of the main picture.
void BM_DoubleClickToPaint1080p(benchmark::State& state) {
  const std::string app = WorkPath("app/");
  const std::string shots = WorkPath("shots");
  QDir().mkpath(QString::fromStdString(app));
  QDir().mkpath(QString::fromStdString(shots));
  // A screenshot-like desktop (windows, text, a noisy photo area), as the converter meets them.
  std::vector<uint16_t> desktop(static_cast<size_t>(kWidth) * kHeight);
  bench::PaintWindowsDesktop(
      [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        desktop[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      },
      1, bench::NoiseOrder::RedFirst);
  qsh::Write565(shots + "/shot.qsh", kWidth, kHeight,
                [&](int x, int y) { return desktop[static_cast<size_t>(y) * kWidth + x]; });
  platform::SetProgramFolder(app);
  // A message would stop the run on a box no one answers: it is counted instead.
  int boxes = 0;
  platform::SetMessageHandler([&](const platform::MessageRequest&) {
    ++boxes;
    return platform::MsgResult::Ok;
  });
  CreateForms();
  MainForm->show();
  if (!platform::FileExists(TempCnv)) {
    state.SkipWithError("no converter in this build");
    DestroyForms();
    platform::SetMessageHandler(nullptr);
    return;
  }
  auto* list = MainForm->findChild<platform::TFileListBox*>("FileListBox1");
  auto* dirs = MainForm->findChild<platform::TDirectoryListBox*>("DirectoryListBox1");
  auto* view = MainForm->findChild<imageview::TImageScrollBox*>("ImageScrollBox1");
  dirs->SetDirectory(shots);
  list->SelectFile("shot.qsh");
  platform::TSpawnApplication* spawn = MainForm->SpawnApplication1;
  // Time stamps on both sides of the form's own outcome handler.
  QElapsedTimer clock;
  clock.start();
  qint64 outcome = 0, loaded = 0;
  QObject::disconnect(spawn, &platform::TSpawnApplication::OnCompleted, MainForm,
                      &TMainForm::SpawnApplication1Completed);
  QObject::connect(spawn, &platform::TSpawnApplication::OnCompleted,
                   [&](QObject*) { outcome = clock.nsecsElapsed(); });
  QObject::connect(spawn, &platform::TSpawnApplication::OnCompleted, MainForm,
                   &TMainForm::SpawnApplication1Completed);
  QObject::connect(spawn, &platform::TSpawnApplication::OnCompleted,
                   [&](QObject*) { loaded = clock.nsecsElapsed(); });
  QImage target(view->viewport()->size(), QImage::Format_RGB32);
  // The converter alone, started as the handler starts it (same program and arguments), from its
  // start to its exit, once after each road and outside its time: what the handler's start and
  // the wait hold beyond it is the spawn component's and the outcome's way to this thread.
  auto converterAlone = [&] {
    std::vector<std::string> args{spawn->FileName};
    args.insert(args.end(), spawn->RunParameters.begin(), spawn->RunParameters.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // As before the handler's start: no TGA left from the last run (writing over one costs more).
    std::remove(spawn->RunParameters.back().c_str());
    const qint64 a0 = clock.nsecsElapsed();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
      waitpid(pid, nullptr, 0);
    return (clock.nsecsElapsed() - a0) * 1e-6;
  };
  double start = 0, convert = 0, load = 0, paint = 0, alone = 0;
  for (auto _ : state) {
    const qint64 t0 = clock.nsecsElapsed();
    MainForm->FileListBox1DblClick(list);
    const qint64 t1 = clock.nsecsElapsed();
    WaitFor(*spawn);
    view->viewport()->render(&target);
    const qint64 t2 = clock.nsecsElapsed();
    start += (t1 - t0) * 1e-6;
    convert += (outcome - t1) * 1e-6;
    load += (loaded - outcome) * 1e-6;
    paint += (t2 - loaded) * 1e-6;
    state.PauseTiming();
    alone += converterAlone();
    state.ResumeTiming();
  }
  if (view->Graphic()->Width() != kWidth || boxes != 0)
    state.SkipWithError("the screenshot did not load");
  const double n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = start / n;
  state.counters["convert_ms"] = convert / n;
  state.counters["converter_alone_ms"] = alone / n;
  state.counters["load_ms"] = load / n;
  state.counters["paint_ms"] = paint / n;
  MainForm->close();
  DestroyForms();
  platform::SetMessageHandler(nullptr);
  platform::SetProgramFolder("");
}
BENCHMARK(BM_DoubleClickToPaint1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  platform::SetApplicationTitle("VRX QSH file Viewer");
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string road = "BM_DoubleClickToPaint1080p";
  if (reporter.Has(road)) {
    auto c = [&](const char* name) { return reporter.Counter(road, name); };
    const double total = c("start_ms") + c("convert_ms") + c("load_ms") + c("paint_ms");
    std::printf("\nThe open road, double-click to painted picture (ms per run):\n");
    std::printf("  %-62s %6.2f\n", "double-click handler, its converter started", c("start_ms"));
    std::printf("  %-62s %6.2f\n", "wait until the outcome reaches the user-interface thread",
                c("convert_ms"));
    std::printf("  %-62s %6.2f\n", "  of both: the converter process alone, spawn to exit",
                c("converter_alone_ms"));
    std::printf("  %-62s %6.2f\n", "  of both: the handler's own work, spawn and outcome delivery",
                c("start_ms") + c("convert_ms") - c("converter_alone_ms"));
    std::printf("  %-62s %6.2f\n", "TGA load in the outcome handler", c("load_ms"));
    std::printf("  %-62s %6.2f\n", "first paint of the fitted picture", c("paint_ms"));
    std::printf("  %-62s %6.2f (target: at most 15)%s\n", "total", total,
                total <= 15 ? "" : "  NOT MET");
  }
  benchmark::Shutdown();
  FinalizeImagingUnits();
  return 0;
}
