#!/usr/bin/env bash
# Wake-ups and processor time of the player sitting idle on the home screen: every picture on screen
# loaded, nothing moving, no request in flight. Counts the context switches of all its threads and its
# CPU time over a window of SECONDS, after the screen has settled.
# Usage: bench/scripts/idle_wakeups.sh [SECONDS] [PRESET] [--window]
#   --window runs the player in a real window under Xvfb (xvfb-run) instead of --headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
preset=${2:-release}
mode=${3:-}
source scripts/sample-server.sh
start_sample_run "$preset" idle

# The first category's cards on screen, their pictures in, then a long rest.
printf 'expect "Friendly Dragons"\nexpect "Pocket Pets"\nwait %s\n' "$(( seconds + 30 ))" >"$work/idle.script"
player=("build/$preset/src/mod-catalog" --settings "$settings" --data-dir "$work/data" --log "$work/player.log"
        --script "$work/idle.script")
if [ "$mode" = --window ]; then
  command -v xvfb-run >/dev/null || { echo "idle: --window needs xvfb-run (apt-get install xvfb)" >&2; exit 2; }
  xvfb-run -a -s "-screen 0 720x1280x24" "${player[@]}" >"$work/player-output.txt" 2>&1 &
else
  SDL_VIDEODRIVER=dummy "${player[@]}" --headless >"$work/player-output.txt" 2>&1 &
fi
launcher=$!
player_pid=
# xvfb-run forks the player: find it by its data folder.
for _ in $(seq 100); do
  for candidate in $(pgrep -f -- "--data-dir $work/data" || true); do
    [ "$(cat "/proc/$candidate/comm" 2>/dev/null)" = mod-catalog ] && player_pid=$candidate
  done
  [ -n "$player_pid" ] && break
  sleep 0.1
done
[ -n "$player_pid" ] || { echo "idle: the player did not start" >&2; exit 1; }
# Settle: the documents, the pictures on screen and their cache writes.
for _ in $(seq 300); do
  grep -q "images/pocket-pets" "$work/player.log" 2>/dev/null && [ "$(ls "$work/data/images" 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.1
done
sleep 3

switches() {
  local total=0 v n
  for status in /proc/"$player_pid"/task/*/status; do
    v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
    n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
    total=$(( total + ${v:-0} + ${n:-0} ))
  done
  echo "$total"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$player_pid/stat"; }
threads=$(ls "/proc/$player_pid/task" | wc -l)
s0=$(switches); c0=$(cpu_ticks)
sleep "$seconds"
s1=$(switches); c1=$(cpu_ticks)
hz=$(getconf CLK_TCK)
python3 - "$seconds" "$s0" "$s1" "$c0" "$c1" "$hz" "$threads" "${mode:-headless}" <<'PY'
import sys
secs, s0, s1, c0, c1, hz, threads, mode = float(sys.argv[1]), *map(int, sys.argv[2:8]), sys.argv[8]
print(f"idle ({mode}, {threads} threads, {secs:.0f} s): {(s1 - s0) / secs:.1f} wake-ups/s "
      f"({s1 - s0} context switches), CPU {100 * (c1 - c0) / hz / secs:.2f}%")
PY
kill "$player_pid" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true
player_pid=
