// Decoding a screenshot TGA written by the converter's own writer (run-length, 24 bits, top-left
// origin, packets running across row ends), 1920 x 1080, into a TTgaGraphic, beside stb_image
// decoding the same bytes, in megapixels per second, and beside the same decode into memory that
// is already touched; then uncompressed files on disk read and written by TTgaGraphic beside a
// lean codec (one read, two writes). The run ends with the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "DeRaVori.h"
#include "ImagingUnits.h"
#include "VeZizOd.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"
#include "qsh2tga.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop-like picture, top row first, blue-green-red: a flat background, windows with
// gradient title bars and flat client areas, lines of small "glyphs", and one noisy photo area.
std::vector<uint8_t> ScreenshotPixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
  bench::PaintWindowsDesktop(
      [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = b, p[1] = g, p[2] = r;
      },
      1, bench::NoiseOrder::RedFirst);
  return px;
}

// The picture as a screenshot holds it (16-bit 5-6-5 pixels, QSH format 3), written by the
// converter's own TGA writer: run-length, 24 bits, top-left origin.
qsh2tga::Bitmap* ScreenshotBitmap(const std::vector<uint8_t>& px) {
  qsh2tga::Bitmap* b = nullptr;
  if (!qsh2tga::bitmapCreate(&b, 3, kWidth, kHeight)) return nullptr;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b->pixels + static_cast<int64_t>(y) * b->stride;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
      const unsigned v = ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3);
      row[2 * x] = static_cast<uint8_t>(v & 0xFF);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return b;
}

std::vector<uint8_t> ConverterTga(const qsh2tga::Bitmap* b) {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_tga_XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  qsh2tga::KeloFile* f = nullptr;
  std::vector<uint8_t> bytes;
  if (qsh2tga::fileCreate(&f, name.data()) && qsh2tga::targaWrite(b, f, true, false, 24)) {
    std::ifstream in(name.data(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(name.data());
  return bytes;
}

const std::vector<uint8_t>& TheFile() {
  static const std::vector<uint8_t> file = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeImagingUnits();
    qsh2tga::Bitmap* shot = ScreenshotBitmap(ScreenshotPixels());
    std::vector<uint8_t> f = shot ? ConverterTga(shot) : std::vector<uint8_t>();
    // Both decoders must agree with the converter's picture before either is timed.
    TMemoryStream s(f.data(), static_cast<int64_t>(f.size()));
    TTgaGraphic g;
    g.ReadFromStream(s);
    int w = 0, h = 0, n = 0;
    uint8_t* stb = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 3);
    bool ok = stb && w == kWidth && h == kHeight && g.Width() == kWidth && g.Height() == kHeight;
    for (int y = 0; ok && y < kHeight; ++y) {
      const uint8_t* ours = g.ScanLine(y);
      const uint8_t* theirs = stb + static_cast<size_t>(y) * kWidth * 3;
      for (int x = 0; ok && x < kWidth; ++x) {
        const qsh2tga::Color c = qsh2tga::bitmapGetPixel(shot, x, y);
        ok = ours[3 * x] == c.blue && ours[3 * x + 1] == c.green && ours[3 * x + 2] == c.red &&
             theirs[3 * x] == c.red && theirs[3 * x + 1] == c.green && theirs[3 * x + 2] == c.blue;
      }
    }
    qsh2tga::bitmapFree(shot);
    stbi_image_free(stb);
    if (!ok) {
      std::fprintf(stderr, "the decoders do not agree with the picture\n");
      std::abort();
    }
    return f;
  }();
  return file;
}

void SetRate(benchmark::State& state) {
  bench::SetMegapixels(state, kWidth, kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TheFile().size()));
}

void BM_TgaGraphicDecode(benchmark::State& state) {
  bench::TimeFreshReads<TTgaGraphic>(state, TheFile());
  SetRate(state);
}
BENCHMARK(BM_TgaGraphicDecode)->Unit(benchmark::kMillisecond);

void BM_StbImageDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFile();
  for (auto _ : state) {
    int w, h, n;
    uint8_t* px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
  SetRate(state);
}
BENCHMARK(BM_StbImageDecode)->Unit(benchmark::kMillisecond);

// Both decoders in turn within each iteration: the ratio of their summed times.
void BM_DecodeRatio(benchmark::State& state) {
  const std::vector<uint8_t>& file = TheFile();
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  bench::TimeInterleaved(
      state, "ours/stb",
      [&] {
        s.SetPosition(0);
        TTgaGraphic g;
        g.ReadFromStream(s);
        benchmark::DoNotOptimize(g.Bits);
      },
      [&] {
        int w, h, n;
        uint8_t* px =
            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
      });
}
BENCHMARK(BM_DecodeRatio)->Unit(benchmark::kMillisecond);

// The run-length decode into a new picture beside the same decode into a picture whose memory
// is already touched.
void BM_FreshBesideTouched(benchmark::State& state) {
  bench::TimeFreshBesideTouched<TTgaGraphic>(state, TheFile(), BMC_FILETYPE_TARGA, "");
}
BENCHMARK(BM_FreshBesideTouched)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- Uncompressed files on disk, read and written by TTgaGraphic beside a lean codec ----------

struct UncompressedFiles {
  std::string bottomUp;  // what TTgaGraphic writes
  std::string topLeft;   // the same picture with the top-left origin, as the converter writes
  std::string written;   // where the writers write
};

std::string TempName(const char* what) {
  return (std::filesystem::temp_directory_path() /
          ("bench_tga_" + std::to_string(::getpid()) + "_" + what + ".tga"))
      .string();
}

const UncompressedFiles& Uncompressed() {
  static const UncompressedFiles files = [] {
    UncompressedFiles f{TempName("up"), TempName("left"), TempName("out")};
    TTgaGraphic g;
    bench::FillGradientDesktop(g, true);
    g.SaveToFile(f.bottomUp);
    std::ifstream in(f.bottomUp, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t row = static_cast<size_t>(kWidth) * 3;
    std::vector<uint8_t> flipped(bytes.begin(), bytes.begin() + 18);
    flipped[17] = 0x20;
    for (int y = kHeight - 1; y >= 0; --y)
      flipped.insert(flipped.end(), bytes.begin() + 18 + y * row, bytes.begin() + 18 + (y + 1) * row);
    std::ofstream(f.topLeft, std::ios::binary)
        .write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));
    // Both readers must give the written picture back.
    for (const std::string* name : {&f.bottomUp, &f.topLeft}) {
      TTgaGraphic back;
      back.LoadFromFile(*name);
      if (back.Width() != kWidth || back.Height() != kHeight ||
          std::memcmp(back.Bits, g.Bits, static_cast<size_t>(g.RowBytes) * kHeight) != 0) {
        std::fprintf(stderr, "the uncompressed TGA does not read back\n");
        std::abort();
      }
    }
    return f;
  }();
  return files;
}

// The lean reader: the whole file in one read into a new block, then, for a top-left file, the
// rows turned over in place, so that the block holds bottom-up rows as a picture does.
void LeanRead(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  uint8_t header[18];
  if (::read(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) std::abort();
  const size_t bytes = static_cast<size_t>(header[12] | header[13] << 8) *
                       static_cast<size_t>(header[14] | header[15] << 8) * 3;
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (block == nullptr || ::read(fd, block, bytes) != static_cast<ssize_t>(bytes)) std::abort();
  if (header[17] & 0x20) {
    const size_t row = bytes / static_cast<size_t>(header[14] | header[15] << 8);
    std::vector<uint8_t> swap(row);
    for (uint8_t *a = block, *b = block + bytes - row; a < b; a += row, b -= row) {
      std::memcpy(swap.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, swap.data(), row);
    }
  }
  benchmark::DoNotOptimize(block);
  std::free(block);
  ::close(fd);
}

// The lean writer: the header and the bottom-up rows of the picture in two writes.
void LeanWrite(const std::string& name, const TDibGraphic& g) {
  uint8_t header[18] = {0, 0, 2};
  header[12] = static_cast<uint8_t>(kWidth), header[13] = static_cast<uint8_t>(kWidth >> 8);
  header[14] = static_cast<uint8_t>(kHeight), header[15] = static_cast<uint8_t>(kHeight >> 8);
  header[16] = 24;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const size_t bytes = static_cast<size_t>(g.RowBytes) * kHeight;
  if (fd < 0 || ::write(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header) ||
      ::write(fd, g.Bits, bytes) != static_cast<ssize_t>(bytes) || ::close(fd) != 0)
    std::abort();
}

void BM_UncompressedRead(benchmark::State& state) {
  const std::string& name = state.range(0) ? Uncompressed().topLeft : Uncompressed().bottomUp;
  bench::TimeInterleaved(
      state, "ours/lean",
      [&] {
        TTgaGraphic g;
        g.LoadFromFile(name);
        benchmark::DoNotOptimize(g.Bits);
      },
      [&] { LeanRead(name); });
}
BENCHMARK(BM_UncompressedRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_UncompressedWrite(benchmark::State& state) {
  TTgaGraphic g;
  bench::FillGradientDesktop(g, true);
  const std::string& name = Uncompressed().written;
  bench::TimeInterleaved(
      state, "ours/lean", [&] { g.SaveToFile(name); }, [&] { LeanWrite(name, g); });
}
BENCHMARK(BM_UncompressedWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("file: %zu bytes (%d x %d, run-length, 24 bits)\n", TheFile().size(), kWidth,
              kHeight);
  // With repetitions the medians speak for the benchmarks; otherwise their single runs.
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("TTgaGraphic %.0f MP/s, stb_image %.0f MP/s\n",
              reporter.Counter("BM_TgaGraphicDecode", "MP/s"),
              reporter.Counter("BM_StbImageDecode", "MP/s"));
  if (reporter.Has("BM_DecodeRatio") && reporter.Counter("BM_DecodeRatio", "ours/stb") > 0)
    std::printf("TTgaGraphic speed / stb_image's, interleaved: %.2f x (target: at least 2)\n",
                1.0 / reporter.Counter("BM_DecodeRatio", "ours/stb"));
  bench::PrintRatio(reporter, "BM_FreshBesideTouched", "fresh/touched",
                    "Run-length decode into a new picture / into touched memory", 1.3);
  bench::PrintRatio(reporter, "BM_UncompressedRead/0", "ours/lean",
                    "Uncompressed bottom-up file read, TTgaGraphic / lean reader", 1.5);
  bench::PrintRatio(reporter, "BM_UncompressedRead/1", "ours/lean",
                    "Uncompressed top-left file read, TTgaGraphic / lean reader", 1.5);
  bench::PrintRatio(reporter, "BM_UncompressedWrite", "ours/lean",
                    "Uncompressed file write, TTgaGraphic / lean writer", 1.5);
  benchmark::Shutdown();
  for (const std::string* name :
       {&Uncompressed().bottomUp, &Uncompressed().topLeft, &Uncompressed().written})
    std::remove(name->c_str());
  return 0;
}
