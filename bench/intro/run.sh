#!/usr/bin/env bash
# The intro's show against the host's bare presenting loop of the same
# window size, one after the other under the same display:
#   bench/intro/run.sh [BUILD_DIR] [SECONDS]
# Without a display it runs itself under Xvfb.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build" "$seconds"
fi

bare=$build/bench/host/bare_loop
intro=$build/bench/intro/intro_bench
[ -x "$bare" ] || { echo "missing $bare (the host's bare loop)" >&2; exit 1; }

peerLine=$("$bare" "$seconds" | grep '^thread')
introLine=$(echo n | "$intro" "$seconds" 2>&1 >/dev/null | grep '^thread')
# The host backend's own show loop (a few DAC entries turned per frame), when
# built: what the backend costs without the intro.
hostLine=""
if [ -x "$build/bench/host/hostbench" ]; then
  hostLine=$("$build/bench/host/hostbench" show "$seconds" </dev/null 2>/dev/null | grep '^thread' || true)
fi

# Fields: thread T process P wall W emulated E presented S late L
awk -v peer="$peerLine" -v intro="$introLine" -v host="$hostLine" 'BEGIN {
  split(peer, p, " "); split(intro, i, " ");
  printf "bare loop: process %.3f s over %.2f s wall, %d frames presented\n", p[4], p[6], p[10];
  printf "intro:     process %.3f s, CPU thread %.3f s over %.2f s wall\n", i[4], i[2], i[6];
  printf "intro CPU thread share of one core: %.2f %% (target at most 1 %%)\n", 100 * i[2] / i[6];
  printf "intro process against bare loop:    %.2f (target at most 1.3)\n", (i[4] / i[6]) / (p[4] / p[6]);
  printf "intro frames per second: emulated %.3f, presented %.3f (target 70.086), late %d (target 0)\n",
         i[8] / i[6], i[10] / i[6], i[12];
  if (host != "") {
    split(host, h, " ");
    printf "host backend alone (hostbench show): process %.3f s over %.2f s wall\n", h[4], h[6];
    printf "intro process against the backend alone: %.2f\n", (i[4] / i[6]) / (h[4] / h[6]);
  }
}'
