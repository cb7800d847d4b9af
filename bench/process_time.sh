#!/usr/bin/env bash
# Whole-process time of romsift against the floor program, as a user feels
# it: user + system CPU time of batches of runs, taken in turns so that both
# see the same machine. Prints each round's ratio and the median.
#
#   bench/process_time.sh [BUILD_DIR] [CARD] [RUNS] [ROUNDS]
#   (defaults: build, the adversarial "MXC0" card, 200 runs, 7 rounds)
set -euo pipefail
build=${1:-build}
card=${2:-}
runs=${3:-200}
rounds=${4:-7}
for program in romsift make_sample_cards bench/romsift_floor bench/romsift_print_slice; do
  [ -x "$build/$program" ] || { echo "process_time: build first: $build/$program is missing" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$card" ]; then
  "$build/make_sample_cards" "$work/cards"
  card=$work/cards/adversarial/mxc0-repeated.gme
fi
read -r start length written <<<"$("$build/bench/romsift_print_slice" "$card")"

# CPU seconds (user + system) that RUNS runs of the command take.
cpu_seconds() {
  local line
  line=$( (for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done; times) | tail -1)
  awk '{ n = split($0, t, /[ ms]+/); print t[1] * 60 + t[2] + t[3] * 60 + t[4] }' <<<"$line"
}

ratios=()
for ((round = 1; round <= rounds; round++)); do
  tool=$(cpu_seconds "$build/romsift" "$card" "$work/romsift.bin")
  floor=$(cpu_seconds "$build/bench/romsift_floor" "$card" "$work/floor.bin" "$start" "$length" "$written")
  ratio=$(awk -v a="$tool" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
  printf 'round %d: romsift %.3f s, floor %.3f s, ratio %s\n' "$round" "$tool" "$floor" "$ratio"
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
echo "median ratio over $rounds rounds of $runs runs: $median"
