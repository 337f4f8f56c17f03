#!/usr/bin/env bash
# Times the whole converter process (start, read, convert, write, exit) on a 1920 x 1080
# format-3 screenshot beside the lean converter (bench/lean_qsh2tga.c) on the same file, the two
# in turn in every round: the median wall-clock time of each, their ratio, and the mean CPU time
# (user + system) as the kernel accounts it, which a busy machine disturbs less.
# Usage: bench/time_converter.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_converter" --write_screenshot="$work/shot.qsh"
ours=("$build/converter/QSH2TGA" "$work/shot.qsh" "$work/out")
lean=("$build/bench/lean_qsh2tga" "$work/shot.qsh" "$work/lean.tga" 1920 1080)
now() { date +%s%N; }
for ((i = 0; i < runs; i++)); do
  start=$(now); "${ours[@]}" >/dev/null; end=$(now)
  echo $(((end - start) / 1000)) >>"$work/wall"
  start=$(now); "${lean[@]}" >/dev/null; end=$(now)
  echo $(((end - start) / 1000)) >>"$work/lean"
done
median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
# CPU time of the children, from the shell's own accounting, over all runs at once.
cpu() {
  { time -p (for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done); } 2>&1 |
    awk '/^user|^sys/ { s += $2 } END { print s }'
}
m=$(median "$work/wall")
l=$(median "$work/lean")
awk -v m="$m" -v l="$l" -v n="$runs" 'BEGIN {
  printf "median wall time of %d runs: QSH2TGA %.1f ms, lean converter %.1f ms: %.2f x (target: at most 1.15)\n",
    n, m / 1000, l / 1000, m / l }'
awk -v c="$(cpu "${ours[@]}")" -v d="$(cpu "${lean[@]}")" -v n="$runs" \
  'BEGIN { printf "mean CPU time (user + system): QSH2TGA %.1f ms, lean converter %.1f ms\n", c * 1000 / n, d * 1000 / n }'
echo "output: $(stat -c %s "$work/out.tga") bytes, lean $(stat -c %s "$work/lean.tga") bytes (tick $(getconf CLK_TCK) Hz)"
