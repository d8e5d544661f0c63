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

# Fields: thread T process P wall W emulated E presented S late L intervals N mean M worst X delay D
awk -v peer="$peerLine" -v player="$playerLine" -v name="$(basename "$animation")" 'BEGIN {
  split(peer, p, " "); split(player, f, " ");
  printf "%s, %d frame intervals over %.1f s; the file asks %.3f ms\n", name, f[14], f[6], f[20];
  printf "mean interval %.3f ms: %+.3f %% (target within 0.5 %%)\n", f[16], 100 * (f[16] / f[20] - 1);
  printf "worst interval %.3f ms: %.3f ms late (target at most 2 ms)\n", f[18], f[18] - f[20];
  printf "CPU thread share of one core: %.2f %% (target at most 2 %%)\n", 100 * f[2] / f[6];
  printf "window: presented %.2f frames/s (the player asks %.2f/s at most; only changed frames are shown)\n",
         f[10] / f[6], 1000 / f[20];
  printf "bare loop: %.2f frames/s, process %.2f %% of one core\n", p[10] / p[6], 100 * p[4] / p[6];
  printf "flicplay:  process %.2f %% of one core\n", 100 * f[4] / f[6];
  printf "flicplay process against the bare loop: %.2f (target at most 1.3)\n", (f[4] / f[6]) / (p[4] / p[6]);
}'
