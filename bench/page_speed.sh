#!/usr/bin/env bash
# The page's speed as users feel it, in Chromium, Firefox and WebKit: the
# core ready after the page loads, the first result after choosing a card,
# and 300 cards, each the median of 5 runs on a freshly loaded page, printed
# with the machine's load average beside them and where the time of the 300
# goes (reading, the core's calls, painting). The budgets are judged on an
# idle machine by reading the figures; the run fails only past ten times a
# budget, so that a busy machine never fails a correct change.
#   bench/page_speed.sh BUILD PAGE [REAL_PROGRAM]
set -euo pipefail
build=$(realpath "$1")
page=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
real_program=()
[ $# -lt 3 ] || real_program=(--real-program "$(realpath "$3")")
status=0
for engine in chromium firefox webkit; do
  display=()
  [ "$engine" != webkit ] || display=(xvfb-run -a)
  "${display[@]}" /usr/bin/python3 "$here/../tests/browser/page_test.py" --bench --engine "$engine" --page "$page" \
    --romsift "$build/romsift" --romsift-pack "$build/romsift-pack" --romsift-unpack "$build/romsift-unpack" \
    --make-sample-cards "$build/make_sample_cards" --work "$build/bench-page-$engine" "${real_program[@]}" ||
    status=1
done
exit "$status"
