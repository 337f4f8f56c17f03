// What the benchmark programs share: the megapixels-per-second counter, a console reporter that
// keeps each benchmark's median figures (or its single run's) for the closing lines, and the
// "X runs at N % of Y" lines printed from them. Only Google Benchmark is needed here; the
// pictures the benchmarks measure are in bench_desktop.h.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Megapixels per second of a benchmark that handles one Width x Height picture per iteration.
// Some programs print the counter under their own name ("Mpixel/s"), so the name is a parameter.
inline void SetMegapixels(benchmark::State& state, int width, int height,
                          const char* name = "MP/s") {
  state.counters[name] = benchmark::Counter(static_cast<double>(width) * height / 1e6,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps, for each benchmark, its real time per iteration and its counters. With repetitions the
// median speaks for the benchmark (a shared machine makes single runs swing); without, its only
// run. A benchmark is named by its function and its arguments ("BM_Convert/3"), without the
// repetition and time-unit parts that the console shows.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double time = 0;  // real time per iteration, in the benchmark's own unit
    std::map<std::string, double> counters;
    bool median = false;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      Figures& f = figures_[NameOf(run)];
      if (f.median && !median) continue;
      f.time = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
      f.median = median;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool Has(const std::string& benchmark) const { return figures_.count(benchmark) != 0; }
  // 0 for a benchmark that did not run (filtered out, or skipped before its first run).
  double Time(const std::string& benchmark) const {
    auto it = figures_.find(benchmark);
    return it == figures_.end() ? 0.0 : it->second.time;
  }
  double Counter(const std::string& benchmark, const std::string& counter) const {
    auto it = figures_.find(benchmark);
    if (it == figures_.end()) return 0.0;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? 0.0 : c->second;
  }

 private:
  static std::string NameOf(const Run& run) {
    return run.run_name.args.empty() ? run.run_name.function_name
                                     : run.run_name.function_name + "/" + run.run_name.args;
  }
  std::map<std::string, Figures> figures_;
};

// "Encode: TPngGraphic runs at 93.1 % of libpng's png_image speed": the share of the peer's speed
// that ours reaches, from the two benchmarks' times; nothing when either did not run.
inline void PrintSpeedShare(const MedianReporter& reporter, const char* label,
                            const std::string& ours, const std::string& peer,
                            const char* oursName, const char* peerSpeed) {
  if (!reporter.Has(ours) || !reporter.Has(peer) || reporter.Time(ours) <= 0) return;
  std::printf("%s: %s runs at %.1f %% of %s\n", label, oursName,
              100.0 * reporter.Time(peer) / reporter.Time(ours), peerSpeed);
}

// The codec benchmarks' pair of lines: BM_Encode_<ours> against BM_Encode_<peer>, then the same
// for Decode.
inline void PrintEncodeDecodeShares(const MedianReporter& reporter, const char* oursName,
                                    const char* peerSuffix, const char* peerSpeed) {
  for (const char* what : {"Encode", "Decode"}) {
    const std::string prefix = std::string("BM_") + what + "_";
    PrintSpeedShare(reporter, what, prefix + oursName, prefix + peerSuffix, oursName, peerSpeed);
  }
}

// Runs Ours and Peer in turn within each iteration, so that a change in the machine's load
// between two benchmarks cannot tilt the comparison; the counter Name is the ratio of their
// summed times, ours over the peer's (below 1 where ours is faster).
template <class Ours, class Peer>
void TimeInterleaved(benchmark::State& state, const char* name, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, peerTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    peer();
    const auto t2 = Clock::now();
    oursTime += t1 - t0;
    peerTime += t2 - t1;
  }
  if (peerTime.count() > 0)
    state.counters[name] = std::chrono::duration<double>(oursTime).count() /
                           std::chrono::duration<double>(peerTime).count();
}

// "Label: 1.12 x (target: at most 1.3)" from an interleaved benchmark's counter; nothing when
// the benchmark did not run.
inline void PrintRatio(const MedianReporter& reporter, const std::string& benchmark,
                       const char* counter, const char* label, double target) {
  if (!reporter.Has(benchmark)) return;
  const double r = reporter.Counter(benchmark, counter);
  std::printf("%s: %.2f x (target: at most %.2f)%s\n", label, r, target,
              r <= target ? "" : "  NOT MET");
}

}  // namespace bench
