// Save As of a 1920 x 1080 screenshot for each format, from the confirmed name to the renamed
// file (the main picture's SaveToFile over an existing file: temporary file, writer, flush,
// rename), beside the same writer into the target in place (truncated, no flush), the writer
// alone into memory, and the flush of a file of the same size alone. Target: what the temporary
// file, the flush and the rename add to the save in place is no more than the flush itself
// costs; the closing lines report it for each format. The ".qsh" copy of a screenshot of the
// same size is measured beside its own copy in place and its flush the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "DeRaVori.h"
#include "FileRoutines.h"
#include "ImageScrollBox.h"
#include "ImagingUnits.h"
#include "VeDezIv.h"
#include "ZiDezEz.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "viewer/QshFixture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const char* const kFormats[] = {"tga", "bmp", "jpg", "pcx", "png", "tif", "emf"};

QTemporaryDir& Work() {
  static QTemporaryDir dir(QDir::tempPath() + "/zqbench-XXXXXX");
  return dir;
}
std::string WorkPath(const std::string& name) { return Work().path().toStdString() + "/" + name; }

// The main picture, holding the screenshot, as Save As finds it.
imageview::TImageScrollBox& Picture() {
  static imageview::TImageScrollBox* view = [] {
    auto* v = new imageview::TImageScrollBox();
    bench::FillGradientDesktop(*v->Graphic(), true);
    v->UpdateView();
    return v;
  }();
  return *view;
}

// The size of the file each format writes, for the flush of a file that large.
std::map<std::string, int64_t>& FileSizes() {
  static std::map<std::string, int64_t> sizes;
  return sizes;
}

// The format's writer alone: the copy of the picture into a new instance and its write into
// memory, as SaveToFile does them.
void BM_Writer(benchmark::State& state, const char* ext) {
  TMemoryStream stream;
  for (auto _ : state) {
    std::unique_ptr<TDibGraphic> writer = CreateGraphicForFile(std::string("x.") + ext);
    writer->CopyFrom(Picture().Graphic());
    stream.SetSize(0);
    stream.SetPosition(0);
    writer->WriteToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  FileSizes()[ext] = stream.Size();
  bench::SetMegapixels(state, kWidth, kHeight);
}

// From the confirmed name to the renamed file, over the file the last iteration wrote.
void BM_SaveAs(benchmark::State& state, const char* ext) {
  const std::string name = WorkPath(std::string("shot.") + ext);
  Picture().SaveToFile(name);
  for (auto _ : state) Picture().SaveToFile(name);
  bench::SetMegapixels(state, kWidth, kHeight);
}

// The same writer into the target itself, truncated and written in place with the same buffering,
// and no flush: what saving costs without the safety.
void BM_InPlace(benchmark::State& state, const char* ext) {
  const std::string name = WorkPath(std::string("inplace.") + ext);
  for (auto _ : state) {
    std::unique_ptr<TDibGraphic> writer = CreateGraphicForFile(name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    {
      platform::THandleStream stream(fd, 256 * 1024);
      writer->CopyFrom(Picture().Graphic());
      writer->WriteToStream(stream);
      stream.FlushBuffer();
    }
    ::close(fd);
  }
  bench::SetMegapixels(state, kWidth, kHeight);
}

// The flush alone: Size bytes written to a file (not timed), then fsync (timed).
void TimeFlushes(benchmark::State& state, int64_t size) {
  const std::string name = WorkPath("flush");
  const std::vector<char> bytes(static_cast<size_t>(size), 'x');
  for (auto _ : state) {
    state.PauseTiming();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("cannot write the flush file");
      break;
    }
    state.ResumeTiming();
    ::fsync(fd);
    state.PauseTiming();
    ::close(fd);
    state.ResumeTiming();
  }
  std::remove(name.c_str());
}

void BM_Flush(benchmark::State& state, const char* ext) {
  if (FileSizes().count(ext) == 0) {
    state.SkipWithError("the writer's benchmark did not run");
    return;
  }
  TimeFlushes(state, FileSizes()[ext]);
}

// The ".qsh" copy of a 1920 x 1080 screenshot (16 bits a pixel), over the last copy.
const std::string& QshFile() {
  static const std::string path = [] {
    const std::string p = WorkPath("screenshot.qsh");
    qsh::Write565(p, kWidth, kHeight, [](int x, int y) {
      const bool window = x > 200 && x < 1500 && y > 100 && y < 900;
      return static_cast<uint16_t>(window ? (((x / 8) ^ (y / 8)) & 1 ? 0xFFFF : 0x18E3) : 0x5AEB);
    });
    return p;
  }();
  return path;
}

void BM_CopyQsh(benchmark::State& state) {
  const std::string target = WorkPath("copy.qsh");
  platform::CopyFileWithDate(QshFile(), target);
  for (auto _ : state)
    if (platform::CopyFileWithDate(QshFile(), target) != 0) state.SkipWithError("copy failed");
}

// The copy's own work without the replacement: the same blocks read and written in place.
void BM_CopyQshInPlace(benchmark::State& state) {
  const std::string target = WorkPath("inplace.qsh");
  std::vector<char> block(4096);
  for (auto _ : state) {
    const int in = ::open(QshFile().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;)
      if (::write(out, block.data(), static_cast<size_t>(n)) != n) state.SkipWithError("write");
    ::close(out);
    ::close(in);
  }
}

void BM_FlushQsh(benchmark::State& state) {
  struct stat st;
  if (::stat(QshFile().c_str(), &st) != 0) {
    state.SkipWithError("no screenshot");
    return;
  }
  TimeFlushes(state, static_cast<int64_t>(st.st_size));
}

void RegisterAll() {
  using Body = void (*)(benchmark::State&, const char*);
  const std::pair<const char*, Body> kinds[] = {
      {"BM_Writer/", BM_Writer}, {"BM_SaveAs/", BM_SaveAs}, {"BM_InPlace/", BM_InPlace},
      {"BM_Flush/", BM_Flush}};
  for (const char* ext : kFormats)
    for (const auto& [prefix, body] : kinds)
      benchmark::RegisterBenchmark((std::string(prefix) + ext).c_str(), body, ext)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("BM_CopyQsh", BM_CopyQsh)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CopyQshInPlace", BM_CopyQshInPlace)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FlushQsh", BM_FlushQsh)->Unit(benchmark::kMillisecond);
}

// "png: in place 61.20 ms, safely 63.00 ms: adds 1.80 ms, the flush alone 1.50 ms (over the
// target); writer into memory 60.10 ms + flush 1.50 ms = 61.60 ms".
void PrintAdded(const bench::MedianReporter& r, const std::string& label, const std::string& inPlace,
                const std::string& safe, const std::string& flush, const std::string& memory) {
  if (!r.Has(inPlace) || !r.Has(safe) || !r.Has(flush)) return;
  const double added = r.Time(safe) - r.Time(inPlace), f = r.Time(flush);
  std::printf("%s: in place %.2f ms, safely %.2f ms: adds %.2f ms, the flush alone %.2f ms (%s)",
              label.c_str(), r.Time(inPlace), r.Time(safe), added, f,
              added <= f ? "within the target" : "over the target");
  if (r.Has(memory))
    std::printf("; writer into memory %.2f ms + flush = %.2f ms", r.Time(memory),
                r.Time(memory) + f);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  InitializeImagingUnits();
  // As the viewer's start-up registers them, when no class has taken the extensions.
  if (GraphicClassForFile("*.BMP") == nullptr)
    RegisterGraphicFormat("BMP", "Bitmap file", TBitmapGraphic::StaticClass());
  if (GraphicClassForFile("*.WMF") == nullptr) {
    RegisterGraphicFormat("WMF", "Windows meta file", TMetaFileGraphic::StaticClass());
    RegisterGraphicFormat("EMF", "Enhanced meta file", TMetaFileGraphic::StaticClass());
  }
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* ext : kFormats) {
    const std::string e(ext);
    PrintAdded(reporter, e, "BM_InPlace/" + e, "BM_SaveAs/" + e, "BM_Flush/" + e, "BM_Writer/" + e);
  }
  PrintAdded(reporter, "qsh copy", "BM_CopyQshInPlace", "BM_CopyQsh", "BM_FlushQsh", "");
  benchmark::Shutdown();
  delete &Picture();
  FinalizeImagingUnits();
  return 0;
}
