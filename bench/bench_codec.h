// The timed loops of the codec benchmarks that measure an image class: writes into one memory
// stream reused from iteration to iteration, and single-image loads from one file in memory.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "DeRaVori.h"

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

}  // namespace bench
