#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the whole suite in a normal build,
# again under the address and undefined-behaviour sanitizers, and every fuzz target for a short
# time on its seed corpus. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${ZQ_FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen

echo "== normal build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure --timeout 300 -j"$jobs")

echo "== sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=ON -DZQ_BENCH=OFF -DZQ_WERROR=ON >/dev/null
cmake --build build/asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build/asan && ctest --output-on-failure --timeout 600 -j"$jobs")

echo "== fuzz targets (${fuzz_seconds} s each)"
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZQ_FUZZ=ON -DZQ_WERROR=ON >/dev/null
cmake --build build/fuzz -j"$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=() names=()
for target in build/fuzz/fuzzers/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/$name/corpus/"
  "$target" "$work/$name/corpus" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$work/$name/artifacts/" >"$work/$name/log" 2>&1 &
  pids+=($!) names+=("$name")
done
passed=0 failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz ${names[$i]}: ok ($(grep -c . "$work/${names[$i]}/log") log lines)"
  else
    failed=$((failed + 1))
    echo "fuzz ${names[$i]}: FAILED"
    tail -n 60 "$work/${names[$i]}/log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
