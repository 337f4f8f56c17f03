// The timed loops of the codec benchmarks that measure an image class: writes into one memory
// stream reused from iteration to iteration, and single-image loads from one file in memory.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DeRaVori.h"
#include "bmc/bmc.h"
#include "bench_common.h"

namespace bench {

// The file the picture's WriteToStream makes.
template <class Graphic>
std::vector<uint8_t> FileOf(Graphic& g) {
  TMemoryStream s;
  g.WriteToStream(s);
  return s.Bytes();
}

// Times G's WriteToStream; returns the size of the last file written (0 when nothing ran).
template <class Graphic>
int64_t TimeWrites(benchmark::State& state, Graphic& g) {
  TMemoryStream s;
  for (auto _ : state) {
    s.SetSize(0);
    s.SetPosition(0);
    g.WriteToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  return s.Size();
}

// Times loading the first image of File into G, again and again; G keeps the last load.
template <class Graphic>
void TimeSingleLoads(benchmark::State& state, const std::vector<uint8_t>& file, Graphic& g) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    g.SingleLoadFromStream(s, 1);
    benchmark::DoNotOptimize(g.Bits);
  }
}

// Times reading File into a new Graphic each time through its stream slot (ReadFromStream), so
// that every iteration pays for a new picture, as a viewer's load does.
template <class Graphic>
void TimeFreshReads(benchmark::State& state, const std::vector<uint8_t>& file) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    Graphic g;
    g.ReadFromStream(s);
    benchmark::DoNotOptimize(g.Bits);
  }
}

// The codec library's decode of File (a file of FileType, read with the image class's Options)
// into the pixel block of Into, which
// stays the same picture from one decode to the next: memory that is already touched.
inline void DecodeIntoTouchedPicture(TMemoryStream& file, int fileType, const char* options,
                                     TDibGraphic& into) {
  file.SetPosition(0);
  BmcInfo info{};
  const BmcHandle handle = static_cast<platform::TStream*>(&file);
  if (bmc_read_header("File", handle, fileType, &info, options) != BMC_OK ||
      info.width != into.Width() || info.height != into.Height() ||
      bmc_read_data(handle, fileType, &info, into.Bits) != BMC_OK)
    std::abort();
  benchmark::DoNotOptimize(into.Bits);
}

// A decode into a new Graphic (as a viewer's load does) beside the same decode into a picture
// whose memory is already touched, in turn; the counter "fresh/touched" is their time ratio.
template <class Graphic>
void TimeFreshBesideTouched(benchmark::State& state, const std::vector<uint8_t>& file,
                            int fileType, const char* options) {
  TMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
  Graphic touched;
  touched.ReadFromStream(s);
  TimeInterleaved(
      state, "fresh/touched",
      [&] {
        s.SetPosition(0);
        Graphic g;
        g.ReadFromStream(s);
        benchmark::DoNotOptimize(g.Bits);
      },
      [&] { DecodeIntoTouchedPicture(s, fileType, options, touched); });
}

}  // namespace bench
