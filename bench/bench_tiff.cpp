// PackBits encode and decode of a 1920 x 1080 true-colour screenshot-like picture through
// TTiffGraphic, beside libtiff used directly on the same pixels in the same run (the same tags:
// RGB, 8 bits, PackBits, 16 rows per strip): encode by scanlines and decode by whole strips into
// a new block, from an in-memory file, and the decode of the file on disk beside libtiff's own
// memory-mapped open; megapixels per second, and the shares and ratios at the end.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ImagingUnits.h"
#include "RuZevOd.h"
#include "bench_codec.h"
#include "bench_common.h"
#include "bench_desktop.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A desktop: a gradient wallpaper, flat windows with title bars, text-like runs and a few noisy
// thumbnails, so that PackBits meets both long runs and literal stretches.
TTiffGraphic& Picture() {
  static TTiffGraphic* picture = [] {
    auto* g = new TTiffGraphic;
    bench::FillGradientDesktop(*g, /*wordGaps=*/false);
    g->SetCompression(tcPackbits);
    g->RowsPerStrip = 16;
    return g;
  }();
  return *picture;
}

// The same pixels as libtiff wants them: top row first, red, green, blue, no padding.
const std::vector<uint8_t>& RgbRows() {
  static const std::vector<uint8_t> rows = [] {
    std::vector<uint8_t> v(size_t(kWidth) * 3 * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* in = Picture().ScanLine(y);
      uint8_t* out = v.data() + size_t(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    }
    return v;
  }();
  return rows;
}

// libtiff's client procedures over a byte vector, mapped for reading as the class's adapter
// maps a memory stream.
struct MemFile {
  std::vector<uint8_t> data;
  uint64_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const uint64_t k = f->pos >= f->data.size() ? 0 : std::min<uint64_t>(n, f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, size_t(n));
  f->pos += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->data.size());
  f->pos = uint64_t(base + int64_t(off));
  return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = f->data.data();
  *size = f->data.size();
  return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
  f.pos = 0;
  return TIFFClientOpen("", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

void SetMegapixels(benchmark::State& state) { bench::SetMegapixels(state, kWidth, kHeight); }

const std::vector<uint8_t>& EncodedFile() {
  static const std::vector<uint8_t> file = bench::FileOf(Picture());
  return file;
}

void BM_Encode_TTiffGraphic(benchmark::State& state) {
  TTiffGraphic& g = Picture();
  state.counters["bytes"] = static_cast<double>(bench::TimeWrites(state, g));
  SetMegapixels(state);
}

void BM_Encode_libtiff(benchmark::State& state) {
  const std::vector<uint8_t>& rgb = RgbRows();
  std::vector<uint8_t> row(size_t(kWidth) * 3);
  MemFile f;
  for (auto _ : state) {
    f.data.clear();
    TIFF* t = OpenMem(f, "w");
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 96.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    for (int y = 0; y < kHeight; ++y) {
      // libtiff's PackBits encoder may work on the row it is given: hand it a copy, as callers
      // whose own rows must stay intact do.
      std::memcpy(row.data(), rgb.data() + size_t(y) * kWidth * 3, row.size());
      TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    benchmark::DoNotOptimize(f.data.data());
  }
  state.counters["bytes"] = static_cast<double>(f.data.size());
  SetMegapixels(state);
}

void BM_Decode_TTiffGraphic(benchmark::State& state) {
  TTiffGraphic g;
  bench::TimeSingleLoads(state, EncodedFile(), g);
  if (std::memcmp(g.ScanLine(100), Picture().ScanLine(100), size_t(kWidth) * 3) != 0)
    state.SkipWithError("the picture read back differs");
  SetMegapixels(state);
}

// libtiff's own road into a buffer: every strip decoded with TIFFReadEncodedStrip straight into
// its place in a new block, top row first, red, green, blue.
void ReadStripsIntoNewBlock(TIFF* t) {
  const size_t bytes = size_t(kWidth) * 3 * kHeight;
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  const tmsize_t strip = TIFFStripSize(t);
  size_t at = 0;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(t, s, block + at, std::min<tmsize_t>(strip, bytes - at));
    if (got < 0) std::abort();
    at += size_t(got);
  }
  if (at != bytes) std::abort();
  benchmark::DoNotOptimize(block);
  std::free(block);
}

void BM_Decode_libtiff(benchmark::State& state) {
  MemFile f;
  f.data = EncodedFile();
  for (auto _ : state) {
    TIFF* t = OpenMem(f, "r");
    ReadStripsIntoNewBlock(t);
    TIFFClose(t);
  }
  SetMegapixels(state);
}

// The same file on disk: TTiffGraphic's LoadFromFile into a new picture beside libtiff's own
// memory-mapped TIFFOpen and its strips read into a new block, in turn within each iteration.
const std::string& FileOnDisk() {
  static const std::string name = [] {
    const std::string n = (std::filesystem::temp_directory_path() /
                           ("bench_tiff_" + std::to_string(::getpid()) + ".tif"))
                              .string();
    TMemoryStream(EncodedFile().data(), static_cast<int64_t>(EncodedFile().size())).SaveToFile(n);
    // libtiff's strips must be the picture's rows before anything is timed.
    TIFF* t = TIFFOpen(n.c_str(), "r");
    std::vector<uint8_t> rows(size_t(kWidth) * 3 * kHeight);
    for (uint32_t s = 0, at = 0; t && s < TIFFNumberOfStrips(t); ++s)
      at += uint32_t(TIFFReadEncodedStrip(t, s, rows.data() + at, TIFFStripSize(t)));
    if (t) TIFFClose(t);
    if (!t || rows != RgbRows()) {
      std::fprintf(stderr, "libtiff's strips differ from the picture\n");
      std::abort();
    }
    return n;
  }();
  return name;
}

void BM_DecodeFileRatio(benchmark::State& state) {
  const std::string& name = FileOnDisk();
  bench::TimeInterleaved(
      state, "ours/libtiff",
      [&] {
        TTiffGraphic g;
        g.LoadFromFile(name);
        benchmark::DoNotOptimize(g.Bits);
      },
      [&] {
        TIFF* t = TIFFOpen(name.c_str(), "r");
        ReadStripsIntoNewBlock(t);
        TIFFClose(t);
      });
}

BENCHMARK(BM_Encode_TTiffGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_TTiffGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFileRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  InitializeImagingUnits();
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintEncodeDecodeShares(reporter, "TTiffGraphic", "libtiff", "libtiff's speed");
  bench::PrintRatio(reporter, "BM_DecodeFileRatio", "ours/libtiff",
                    "Decode of the file on disk, TTiffGraphic / libtiff's mapped open and strips",
                    1.1);
  benchmark::Shutdown();
  if (reporter.Has("BM_DecodeFileRatio")) std::remove(FileOnDisk().c_str());
  FinalizeImagingUnits();
  return 0;
}
