#!/usr/bin/env bash
# Builds the release preset and runs the app against the bundled sample app folder, served by the local
# content server on a free loopback port: in a window when a display is there, for people to use.
# With --tour, or when there is no display, it replays samples/tour.script offscreen instead: a picture
# of each step, a contact sheet of all of them and a short report, and it prints where they are. The
# status is the tour's: 0 when every step showed what it expects.
# With --web it builds the web edition (scripts/web.sh), serves it with the sample folder and prints the
# address to open, serving until stopped (Ctrl-C); --web --tour replays the same tour in the page, in
# headless Chromium at a phone's 360 x 800 (device pixel ratio 2, touch), with the same pictures,
# contact sheet and report.
# Usage: scripts/demo.sh [--web] [--tour]
set -euo pipefail
cd "$(dirname "$0")/.."
tour=0
web=0
for arg in "$@"; do
  case "$arg" in
    --tour) tour=1 ;;
    --web) web=1 ;;
    *) echo "usage: scripts/demo.sh [--web] [--tour]" >&2; exit 2 ;;
  esac
done
if [ "$web" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  tour=1
fi
source scripts/sample-server.sh
if [ "$web" = 1 ]; then
  scripts/setup.sh >/dev/null
  scripts/web.sh >/dev/null
  sample_site=build/web/site
fi
start_sample_run release demo contact-sheet || exit 1
data="$work/data"
echo "demo: content server on $base serving samples/appfolder (log: $server_log)"
script="$PWD/samples/tour.script"
shots="$work/tour"
mkdir -p "$shots"
status=0

if [ "$web" = 1 ]; then
  # The tour beside the page, where ?script= fetches it from.
  cp "$script" "$work/site/tour.script"
  if [ "$tour" = 0 ]; then
    echo "demo: open $base/ (the tour: $base/?script=tour.script); Ctrl-C stops the server"
    wait "$server_pid" || true
    exit 0
  fi
  # The page's end line: "script: passed" or the failure.
  node tests/web/drive_page.mjs --url "$base/?script=tour.script" --viewport 360x800 --dpr 2 \
    --shots "$shots" --wait-for '\] script( line \d+)?: ' --timeout 300 --console "$work/tour-console.jsonl" \
    2>"$work/tour-driver.txt" || status=$?
  # Every console line, as a log.
  python3 - "$work/tour-console.jsonl" >"$work/player.log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    print(r.get("text", "") if r["kind"] == "console" else r["kind"] + ": " + r.get("text", "") + " " + r.get("url", ""))
PY
  grep -E "\] script( line [0-9]+)?: |^driver: " "$work/player.log" >"$work/tour-output.txt" || true
  cat "$work/tour-driver.txt" >>"$work/tour-output.txt"
  if [ "$status" = 0 ] && ! grep -q "\[info\] script: passed$" "$work/player.log"; then
    status=4
  fi
else
  player=build/release/src/mod-catalog
  if [ "$tour" = 0 ]; then
    "$player" --settings "$settings" --data-dir "$data" --log "$work/player.log"
    echo "demo: data directory $data, log $work/player.log"
    exit 0
  fi
  (cd "$shots" && "$OLDPWD/$player" --settings "$settings" --data-dir "$data" --headless --log "$work/player.log" \
    --script "$script") >"$work/tour-output.txt" 2>&1 || status=$?
fi

# One label per picture, from its file name: "03-maps-scrolled.png" reads "03 maps scrolled".
sheet_args=()
for shot in "$shots"/*.png; do
  [ -f "$shot" ] || continue
  label=$(basename "$shot" .png | tr '-' ' ')
  sheet_args+=("$label=$shot")
done
sheet="$work/tour-contact-sheet.png"
if [ ${#sheet_args[@]} -gt 0 ]; then
  build/release/tools/contact-sheet/contact-sheet "$sheet" --columns 5 "${sheet_args[@]}" || status=1
fi

where=$([ "$web" = 1 ] && echo "in headless Chromium at 360x800, device pixel ratio 2" || echo "offscreen at 540x960")
report="$work/tour-report.txt"
{
  echo "Demo tour of samples/appfolder, $where ($(date -u '+%Y-%m-%d %H:%M UTC')): $([ "$status" = 0 ] && echo passed || echo "FAILED, status $status")"
  echo
  echo "Steps: what each picture had to show (every expect before it passed, up to the first failure)"
  awk '
    /^# [0-9]+\./ { sub(/^# /, ""); step = $0; print ""; print step; next }
    /^expect / { sub(/^expect /, ""); shows = shows (shows ? ", " : "") $0; next }
    /^expect-not / { sub(/^expect-not /, "no "); shows = shows (shows ? ", " : "") $0; next }
    /^shot / { printf "  %-26s %s\n", $2, (shows ? "shows " shows : ""); shows = ""; next }
  ' "$script"
  echo
  echo "The player's verdict:"
  sed 's/^/  /' "$work/tour-output.txt" | grep -E "script line|passed|failed|error|timed out" || echo "  (nothing printed)"
  echo
  echo "Log lines that matter (warnings, errors, downloads, toasts, push registration):"
  grep -E "\[(warning|error)\]|VTX9|[Tt]oast|[Pp]ush|notif" "$work/player.log" | cut -c1-200 | head -40 | sed 's/^/  /' || true
} >"$report"

echo "demo: tour $([ "$status" = 0 ] && echo passed || echo "FAILED (status $status): see $work/tour-output.txt")"
echo "demo: step pictures in $shots"
[ -f "$sheet" ] && echo "demo: contact sheet $sheet"
echo "demo: report $report"
echo "demo: data directory $data, log $work/player.log"
exit "$status"
