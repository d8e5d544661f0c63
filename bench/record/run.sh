#!/usr/bin/env bash
# build/record over the intro's whole run (default keys): emulated seconds
# written per second of wall time and peak memory, for .mkv at the native
# size (--scale 1, 720 x 400) and .mp4 at 1440 x 1080, with the .mp4's size
# and quality. Peers in the same run:
# - .mkv: ffmpeg turning the finished file into the same codec again (decode
#   and encode, nothing else), what a capture made in real time would cost to
#   encode afterwards;
# - .mp4: ffmpeg encoding the same pictures (a lossless 1440 x 1080 recording)
#   with x264 -preset medium -tune animation -crf 18, the same BT.709
#   conversion and key frames as often (every 2 s). Both files' PSNR is taken
#   against that recording: of the RGB as decoded, and of the Y, U and V planes
#   against its own BT.709 conversion (the encoder's loss alone).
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
emulated() { awk -v n="$(frames "$1")" 'BEGIN { printf "%.2f", n * 1000 / 70086 }'; }

report() {  # NAME FILE "WALL KB" "PEER_WALL PEER_KB" TARGET PEER
  read -r wall kb <<<"$3"
  read -r peerWall peerKb <<<"$4"
  awk -v name="$1" -v e="$(emulated "$2")" -v w="$wall" -v kb="$kb" -v pw="$peerWall" -v pk="$peerKb" -v t="$5" \
      -v peer="$6" 'BEGIN {
    printf "%s: %.2f s emulated in %.2f s wall: %.1fx real time (target at least %dx), peak %.0f MB (target under 200)\n",
           name, e, w, e / w, t, kb / 1024;
    printf "  %s: %.2f s wall, %.1fx real time, peak %.0f MB; record against it: %.2f\n",
           peer, pw, e / pw, pk / 1024, pw / w;
  }'
}

# PSNR of FILE's pictures against the lossless recording, frame by frame:
# prints "RGB_DB YUV_DB".
psnr() {
  local align="settb=1/1000,setpts=N*20" full="flags=bilinear+accurate_rnd+full_chroma_int"
  ffmpeg -v info -nostats -i "$1" -i "$tmp/lossless.mkv" -lavfi "[0:v]$align,split[c1][c2];[1:v]$align,split[r1][r2];
      [c1]scale=$full,format=gbrp[a];[r1]format=gbrp[b];[a][b]psnr[rgb];
      [r2]scale=out_color_matrix=bt709:out_range=tv:$full,format=yuv420p[y];[c2][y]psnr[yuv]" \
      -map '[rgb]' -f null - -map '[yuv]' -f null - 2>"$tmp/psnr"
  for planes in r y; do sed -n "s/.*PSNR $planes:.* average:\([0-9.]*\).*/\1/p" "$tmp/psnr"; done | paste -sd' '
}

mkvTime=$(measure "$record" intro "$tmp/show.mkv" --scale 1 --quiet)
mkvPeer=$(measure ffmpeg -v error -i "$tmp/show.mkv" -c:v ffv1 -level 3 -g 1 -slices 24 -c:a flac -f null -)
report ".mkv at 720 x 400" "$tmp/show.mkv" "$mkvTime" "$mkvPeer" 20 "ffmpeg re-encoding the file"

mp4Time=$(measure "$record" intro "$tmp/show.mp4" --quiet)
"$record" intro "$tmp/lossless.mkv" --quiet
mp4Peer=$(measure ffmpeg -v error -i "$tmp/lossless.mkv" \
  -vf scale=out_color_matrix=bt709:out_range=tv:flags=bilinear+accurate_rnd+full_chroma_int \
  -c:v libx264 -preset medium -tune animation -crf 18 -g 140 -pix_fmt yuv420p \
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv -c:a aac -b:a 128k "$tmp/medium.mp4")
report ".mp4 at 1440 x 1080" "$tmp/show.mp4" "$mp4Time" "$mp4Peer" 5 "ffmpeg -preset medium -tune animation -crf 18"
read -r ownRgb ownYuv <<<"$(psnr "$tmp/show.mp4")"
read -r peerRgb peerYuv <<<"$(psnr "$tmp/medium.mp4")"
awk -v s="$(stat -c %s "$tmp/show.mp4")" -v ps="$(stat -c %s "$tmp/medium.mp4")" -v r="$ownRgb" -v y="$ownYuv" \
    -v pr="$peerRgb" -v py="$peerYuv" 'BEGIN {
  printf "  size %.1f MB (target at most 25), PSNR %.2f dB RGB, %.2f dB YUV\n", s / 1e6, r, y;
  printf "  -preset medium: %.1f MB, PSNR %.2f dB RGB, %.2f dB YUV; record against it: %.2f the size, %+.2f dB, %+.2f dB\n",
         ps / 1e6, pr, py, s / ps, r - pr, y - py;
}'
