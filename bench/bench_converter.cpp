// The screenshot conversion (read QSH, convert, write run-length TGA) of a 1920 x 1080
// screenshot-like picture in formats 3, 5 and 6, beside a plain memcpy of the same pixel bytes;
// and the whole converter process (start, read, convert, write, exit) on a format-3 screenshot,
// alone and beside the lean converter (lean_qsh2tga.c) on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "qsh2tga.h"

using namespace qsh2tga;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Flat desktop and window areas, gradient title bars, and rows of small text-like glyphs.
Color ScreenColor(int x, int y) {
  if (y < 30) return Color{uint8_t(120 + x / 16), uint8_t(60 + x / 32), uint8_t(20), 0xFF};  // task bar gradient
  bool inWindow = x > 200 && x < 1500 && y > 100 && y < 900;
  if (!inWindow) return Color{0x80, 0x40, 0x10, 0xFF};  // desktop
  if (y < 130) return Color{uint8_t(200 - (x - 200) / 10), 0x30, 0x10, 0xFF};  // title bar
  int line = (y - 140) / 18, inLine = (y - 140) % 18;
  if (line >= 0 && inLine < 12 && x > 220 && x < 1400 + (line * 37) % 80) {
    // Glyphs: a fixed pseudo-random pattern of 7 x 12 cells with one-pixel gaps.
    unsigned cell = unsigned((x - 220) / 8 * 131 + line * 977), bit = unsigned((x - 220) % 8 + inLine * 8);
    bool ink = (x - 220) % 8 != 7 && ((cell * 2654435761u) >> (bit % 29)) & 1;
    if (ink) return Color{0x10, 0x10, 0x10, 0xFF};
  }
  return Color{0xF0, 0xF0, 0xF0, 0xFF};
}

Bitmap* MakeScreenshot(int format) {
  Bitmap* b = nullptr;
  bitmapCreateCleared(&b, format, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) bitmapSetPixel(b, ScreenColor(x, y), x, y);
  return b;
}

std::string TempFolder() {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-converter-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return std::string(::mkdtemp(buffer.data()));
  }();
  return dir;
}

std::string WriteScreenshot(int format) {
  std::string path = TempFolder() + "/shot" + std::to_string(format) + ".qsh";
  if (!std::filesystem::exists(path)) {
    Bitmap* b = MakeScreenshot(format);
    KeloFile* f = nullptr;
    fileCreate(&f, path.c_str());
    bitmapSave(f, b);
    fileClose(f);
    bitmapFree(b);
  }
  return path;
}

void SetRate(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight, "Mpixel/s"); }

// Read, convert and write, as the program does between its start and its exit.
void BM_Convert(benchmark::State& state) {
  const int format = int(state.range(0));
  const std::string in = WriteScreenshot(format), out = TempFolder() + "/out.tga";
  memBegin();
  for (auto _ : state) {
    KeloFile* f = nullptr;
    Bitmap* b = nullptr;
    if (!fileOpenRead(&f, in.c_str()) || !bitmapLoad(&b, f)) state.SkipWithError("load failed");
    fileClose(f);
    KeloFile* o = nullptr;
    if (!fileCreate(&o, out.c_str()) || !targaWrite(b, o, true, false, 24)) state.SkipWithError("write failed");
    bitmapFree(b);
  }
  memEnd();
  SetRate(state);
}
BENCHMARK(BM_Convert)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion alone, from the picture in memory to the encoded bytes in memory.
void BM_EncodeOnly(benchmark::State& state) {
  Bitmap* b = MakeScreenshot(int(state.range(0)));
  for (auto _ : state) {
    char* memory = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&memory, &size);
    KeloFile* o = new KeloRawFile("bench.tga", stream);
    targaWrite(b, o, true, false, 24);
    benchmark::DoNotOptimize(size);
    std::free(memory);
  }
  bitmapFree(b);
  SetRate(state);
}
BENCHMARK(BM_EncodeOnly)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: copying the picture's pixel bytes once.
void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(bitmapStride(int(state.range(0)), kWidth)) * kHeight;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Memcpy)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program of this build, found beside this program's folder ("converter/QSH2TGA").
std::string BuiltProgram(const char* path) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / path;
}

// Runs Argv to its end with its output to /dev/null; false when it did not succeed.
bool RunToEnd(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = 0;
  const bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), ::environ) == 0 &&
                  ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// The whole process on a format-3 screenshot.
void BM_WholeProcess(benchmark::State& state) {
  const std::string exe = BuiltProgram("converter/QSH2TGA");
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError("no converter built beside the benchmarks");
    return;
  }
  const std::string in = WriteScreenshot(3), out = TempFolder() + "/whole.tga";
  for (auto _ : state)
    if (!RunToEnd({exe, in, out})) state.SkipWithError("conversion failed");
  SetRate(state);
}
BENCHMARK(BM_WholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

// The whole process beside the lean converter (lean_qsh2tga.c) on the same file, in turn.
void BM_WholeProcessBesideLean(benchmark::State& state) {
  const std::string exe = BuiltProgram("converter/QSH2TGA"), lean = BuiltProgram("bench/lean_qsh2tga");
  if (!std::filesystem::exists(exe) || !std::filesystem::exists(lean)) {
    state.SkipWithError("no converter or lean converter built beside the benchmarks");
    return;
  }
  const std::string in = WriteScreenshot(3), out = TempFolder() + "/whole.tga",
                    leanOut = TempFolder() + "/lean.tga";
  bench::TimeInterleaved(
      state, "ours/lean",
      [&] {
        if (!RunToEnd({exe, in, out})) state.SkipWithError("conversion failed");
      },
      [&] {
        if (!RunToEnd({lean, in, leanOut, std::to_string(kWidth), std::to_string(kHeight)}))
          state.SkipWithError("lean conversion failed");
      });
}
BENCHMARK(BM_WholeProcessBesideLean)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // --write_screenshot=PATH writes the format-3 screenshot for timing the program by hand
  // (bench/time_converter.sh).
  const std::string flag = "--write_screenshot=";
  if (argc == 2 && std::string(argv[1]).rfind(flag, 0) == 0) {
    std::filesystem::copy_file(WriteScreenshot(3), std::string(argv[1]).substr(flag.size()),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(TempFolder());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintRatio(reporter, "BM_WholeProcessBesideLean", "ours/lean",
                    "Whole process, QSH2TGA / lean converter, interleaved", 1.15);
  benchmark::Shutdown();
  std::filesystem::remove_all(TempFolder());
  return 0;
}
