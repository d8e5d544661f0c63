#!/usr/bin/env bash
# flicplay on the real backend against the host's bare presenting loop
# showing as many frames per second, one after the other under one display:
#   bench/flicplay/run.sh [BUILD_DIR] [SECONDS] [ANIMATION]
# The animation (default: the bundled keldnfo.000) is played from a fresh
# folder. Without a display it runs itself under Xvfb.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
animation=$(realpath "${3:-$build/keldnfo.000}")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build" "$seconds" "$animation"
fi

bare=$build/bench/host/bare_loop
player=$build/bench/flicplay/flicplay_bench
for program in "$bare" "$player"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$animation" "$folder/keldnfo.000"
chmod u+w "$folder/keldnfo.000"

playerLine=$(cd "$folder" && "$player" "$seconds" 2>&1 >/dev/null </dev/null | grep '^thread')
# The peer presents as many frames per second as the player's window did.
rate=$(awk -v l="$playerLine" 'BEGIN { split(l, f, " "); printf "%.4f", f[10] / f[6] }')
peerLine=$("$bare" "$seconds" "$rate" | grep '^thread')

# Fields: thread T process P wall W emulated E presented S late L intervals N
# steps K mean M worst X delay D lateIntervals Y
awk -v peer="$peerLine" -v player="$playerLine" -v name="$(basename "$animation")" 'BEGIN {
  split(peer, p, " "); split(player, f, " ");
  printf "%s, %d new pictures over %.1f s (%d frame steps); the file asks %.3f ms a step\n", name, f[14], f[6], f[16], f[22];
  printf "mean per frame step %.3f ms: %+.3f %% (target within 0.5 %%)\n", f[18], 100 * (f[18] / f[22] - 1);
  printf "pictures shown later than their steps rounded up to whole frames of the display: %d of %d (target at most 1 %%),\n", f[24], f[14];
  printf "  the worst by %.3f ms (target at most a frame, 14.27 ms, plus 2 ms: a draw that ends a hair past a boundary waits for the next)\n", f[20];
  printf "display: %.3f frames/s scanned out (70.086 Hz), %d late (target 0)\n", f[8] / f[6], f[12];
  printf "CPU thread share of one core: %.2f %% (target at most 2 %%)\n", 100 * f[2] / f[6];
  printf "window: presented %.2f frames/s (the player asks %.2f/s at most; only changed frames are shown)\n",
         f[10] / f[6], 1000 / f[22];
  printf "bare loop: %.2f frames/s, process %.2f %% of one core\n", p[10] / p[6], 100 * p[4] / p[6];
  printf "flicplay:  process %.2f %% of one core\n", 100 * f[4] / f[6];
  printf "flicplay process against the bare loop: %.2f (target at most 1.3)\n", (f[4] / f[6]) / (p[4] / p[6]);
}'
