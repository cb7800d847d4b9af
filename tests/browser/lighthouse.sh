#!/usr/bin/env bash
# Lighthouse (pinned in package.json) on the built page, served from
# 127.0.0.1, in Debian's Chromium with mobile settings; prints the four
# category scores and the load's long tasks, and keeps the full report.
#
#   tests/browser/lighthouse.sh build-web/romsift.html [REPORT_DIR]
#
# Needs chromium and `npm ci` in tests/browser. Lighthouse 12.2.3 is the
# last that runs on Debian's Node 20; some of its audits error on Chromium
# 156 ("reading 'frame_sequence'"), which is Lighthouse's, not the page's.
set -euo pipefail
page=$(realpath "$1")
report_dir=$(realpath -m "${2:-lighthouse-report}")
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$here/node_modules/.bin/lighthouse" ] || { echo "lighthouse.sh: run npm ci in $here first" >&2; exit 2; }
mkdir -p "$report_dir"
site=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; rm -rf "$site"' EXIT
cp "$page" "$site/romsift.html"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 "$port" --directory "$site" >/dev/null 2>&1 &
server=$!
sleep 1
export HOME=$site CHROME_PATH=/usr/bin/chromium
"$here/node_modules/.bin/lighthouse" "http://127.0.0.1:$port/romsift.html" --quiet \
  --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-background-networking --disable-component-update --disable-sync" \
  --output=json --output=html --output-path="$report_dir/romsift" >/dev/null
# shellcheck disable=SC2016 # JavaScript, not shell: its $ stays as it is
node -e '
  const report = require(process.argv[1]);
  for (const [id, category] of Object.entries(report.categories)) {
    console.log(`${category.title}: ${category.score === null ? "n/a" : category.score.toFixed(2)}`);
  }
  const tasks = report.audits["long-tasks"];
  const items = tasks && tasks.details ? tasks.details.items : [];
  console.log(`long tasks at load: ${items.length}${items.map((t) => ` ${Math.round(t.duration)} ms`).join(",")}`);
  const tbt = report.audits["total-blocking-time"];
  console.log(`total blocking time: ${tbt ? tbt.displayValue : "n/a"}`);
' "$report_dir/romsift.report.json"
echo "report: $report_dir/romsift.report.html"
