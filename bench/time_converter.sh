#!/usr/bin/env bash
# Times the whole converter process (start, read, convert, write, exit) on a 1920 x 1080
# format-3 screenshot: the median wall-clock time of several runs, and the median CPU time
# (user + system) as the kernel accounts it, which a busy machine disturbs less.
# Usage: bench/time_converter.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_converter" --write_screenshot="$work/shot.qsh"
ticks=$(getconf CLK_TCK)
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  "$build/converter/QSH2TGA" "$work/shot.qsh" "$work/out" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) >>"$work/wall"
done
# CPU time of the children, from the shell's own accounting, over all runs at once.
cpu=$( { time -p (for ((i = 0; i < runs; i++)); do "$build/converter/QSH2TGA" "$work/shot.qsh" "$work/out" >/dev/null; done); } 2>&1 |
  awk '/^user|^sys/ { s += $2 } END { print s }')
median=$(sort -n "$work/wall" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
echo "median wall time of $runs runs: $((median / 1000)).$(((median % 1000) / 100)) ms"
awk -v c="$cpu" -v n="$runs" 'BEGIN { printf "mean CPU time (user + system): %.1f ms\n", c * 1000 / n }'
echo "output: $(stat -c %s "$work/out.tga") bytes (tick ${ticks} Hz)"
