#!/usr/bin/env bash
# Listening by numbers: renders the module as the player mixes it (module_render)
# and prints sox's levels for the song and for each position, then the
# strongest frequency of a few notes, each channel heard alone.
#   tools/module/listen.sh [BUILD_DIR]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
render=$build/tools/module/module_render
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$render" "$out/song.wav" 19.2
echo "song:"
sox "$out/song.wav" -n stats 2>&1 | grep -E 'Pk lev|RMS lev|Flat factor'
for pos in 0 1 2; do
  printf 'position %d: ' "$pos"
  sox "$out/song.wav" -n trim "$(awk "BEGIN { print $pos * 6.4 }")" 6.4 stats 2>&1 | awk '/RMS lev dB/{printf "RMS %s dB ", $4} /Pk lev dB/{printf "peak %s dB ", $4} END{print ""}'
done

strongest() {  # file start seconds -> the frequency of the strongest bin
  sox "$1" -n trim "$2" "$3" stat -freq 2>&1 | awk '/^[0-9]/{ if ($2 > m) { m = $2; f = $1 } } END { printf "%.1f", f }'
}
for ch in 2 3 4; do "$render" "$out/ch$ch.wav" 19.2 "$ch"; done
while read -r ch at len name hz; do
  printf '%-26s expected %7s Hz, strongest %7s Hz\n' "$name" "$hz" "$(strongest "$out/ch$ch.wav" "$at" "$len")"
done <<'NOTES'
3 0.02 0.35 lead-E5 659.3
3 0.42 0.15 lead-A4 440.0
3 12.02 0.55 lead-G#5 830.6
2 0.00 0.19 bass-A2 110.0
2 11.20 0.19 bass-E2 82.4
4 0.10 0.09 arpeggio-A3 220.0
NOTES
