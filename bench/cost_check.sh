#!/usr/bin/env bash
# Whole-process cost of romsift against the floor, in instructions counted by
# callgrind (they repeat from run to run, unlike times on a shared machine).
# For every sample card it runs romsift, then the floor program told the same
# slice, and prints the ratio of their instruction counts with its target.
#
#   bench/cost_check.sh [BUILD_DIR]     (default: build)
#
# Exits 1 when a ratio is over its target: 1.2 on realistic cards, 2.2 on
# adversarial ones; exits 2 when a count cannot be taken.
set -euo pipefail
build=${1:-build}
for program in romsift make_sample_cards bench/romsift_floor bench/romsift_print_slice; do
  [ -x "$build/$program" ] || { echo "cost_check: build first: $build/$program is missing" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "cost_check: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_sample_cards" "$work/cards"

# Instructions executed by the command, as callgrind's summary states them.
# romsift's own exit status is its answer, not a failure of the count; a
# count that valgrind does not state ends the check.
instructions() {
  rm -f "$work/valgrind.log"
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/valgrind.log" "$@" >/dev/null 2>&1 || true
  local count
  count=$(sed -n 's/.*Collected : \([0-9][0-9]*\)$/\1/p' "$work/valgrind.log" 2>/dev/null)
  if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
    echo "cost_check: no instruction count for: $*" >&2
    [ -f "$work/valgrind.log" ] && cat "$work/valgrind.log" >&2
    exit 2
  fi
  echo "$count"
}

over=0
printf '%-12s %-26s %12s %12s %7s %7s\n' kind card romsift floor ratio target
for kind in realistic adversarial; do
  target=$([ "$kind" = realistic ] && echo 1.2 || echo 2.2)
  for card in "$work/cards/$kind"/*; do
    slice=$("$build/bench/romsift_print_slice" "$card")
    read -r start length written <<<"$slice"
    tool=$(instructions "$build/romsift" "$card" "$work/romsift.bin")
    floor=$(instructions "$build/bench/romsift_floor" "$card" "$work/floor.bin" "$start" "$length" "$written")
    ratio=$(awk -v a="$tool" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
    mark=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "" : "  over" }')
    [ -z "$mark" ] || over=1
    printf '%-12s %-26s %12s %12s %7s %7s%s\n' "$kind" "$(basename "$card")" "$tool" "$floor" "$ratio" "$target" "$mark"
  done
done
exit "$over"
