#!/usr/bin/env bash
# build/record over the intro's whole run (default keys): emulated seconds
# written per second of wall time and peak memory, for .mkv at the native
# size (--scale 1, 720 x 400) and .mp4 at 1440 x 1080. The peer in the same
# run is ffmpeg turning the finished file into the same codec again (decode
# and encode, nothing else): what a capture made in real time would cost to
# encode afterwards.
#   bench/record/run.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
record=$build/record
[ -x "$record" ] || { echo "missing $record" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs a command; prints "WALL_SECONDS PEAK_KB".
measure() { /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" >/dev/null 2>&1; cat "$tmp/time"; }
frames() { ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

report() {  # NAME FILE "WALL KB" "PEER_WALL PEER_KB" TARGET
  local n emulated
  n=$(frames "$2")
  emulated=$(awk -v n="$n" 'BEGIN { printf "%.2f", n * 1000 / 70086 }')
  read -r wall kb <<<"$3"
  read -r peerWall peerKb <<<"$4"
  awk -v name="$1" -v n="$n" -v e="$emulated" -v w="$wall" -v kb="$kb" -v pw="$peerWall" -v pk="$peerKb" -v t="$5" 'BEGIN {
    printf "%s: %d frames, %.2f s emulated in %.2f s wall: %.1fx real time (target at least %dx), peak %.0f MB (target under 200)\n",
           name, n, e, w, e / w, t, kb / 1024;
    printf "  ffmpeg re-encoding the file: %.2f s wall, %.1fx real time, peak %.0f MB; record against it: %.2f\n",
           pw, e / pw, pk / 1024, pw / w;
  }'
}

mkvTime=$(measure "$record" intro "$tmp/show.mkv" --scale 1 --quiet)
mkvPeer=$(measure ffmpeg -v error -i "$tmp/show.mkv" -c:v ffv1 -level 3 -g 1 -slices 24 -c:a flac -f null -)
report ".mkv at 720 x 400" "$tmp/show.mkv" "$mkvTime" "$mkvPeer" 20

mp4Time=$(measure "$record" intro "$tmp/show.mp4" --quiet)
mp4Peer=$(measure ffmpeg -v error -i "$tmp/show.mp4" -c:v libx264 -preset ultrafast -crf 18 -threads 4 -pix_fmt yuv420p -c:a aac -f null -)
report ".mp4 at 1440 x 1080" "$tmp/show.mp4" "$mp4Time" "$mp4Peer" 5
