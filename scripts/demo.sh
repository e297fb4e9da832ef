#!/usr/bin/env bash
# Builds the release preset and runs the app against the bundled sample app folder, served by the local
# content server on a free loopback port: in a window when a display is there, for people to use.
# With --tour, or when there is no display, it replays samples/tour.script offscreen instead: a picture
# of each step, a contact sheet of all of them and a short report, and it prints where they are. The
# status is the tour's: 0 when every step showed what it expects.
# Usage: scripts/demo.sh [--tour]
set -euo pipefail
cd "$(dirname "$0")/.."
tour=0
case "${1:-}" in
  --tour) tour=1 ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--tour]" >&2; exit 2 ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  tour=1
fi
source scripts/sample-server.sh
start_sample_run release demo contact-sheet || exit 1
data="$work/data"
echo "demo: content server on $base serving samples/appfolder (log: $server_log)"

player=build/release/src/mod-catalog
if [ "$tour" = 0 ]; then
  "$player" --settings "$settings" --data-dir "$data" --log "$work/player.log"
  echo "demo: data directory $data, log $work/player.log"
  exit 0
fi

script="$PWD/samples/tour.script"
shots="$work/tour"
mkdir -p "$shots"
status=0
(cd "$shots" && "$OLDPWD/$player" --settings "$settings" --data-dir "$data" --headless --log "$work/player.log" \
  --script "$script") >"$work/tour-output.txt" 2>&1 || status=$?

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

report="$work/tour-report.txt"
{
  echo "Demo tour of samples/appfolder ($(date -u '+%Y-%m-%d %H:%M UTC')): $([ "$status" = 0 ] && echo passed || echo "FAILED, status $status")"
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
  sed 's/^/  /' "$work/tour-output.txt" | grep -E "script line|passed|failed|error" || echo "  (nothing printed)"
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
