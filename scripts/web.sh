#!/usr/bin/env bash
# The web page: installs what is missing, builds both programs with
# Emscripten into build-web/ and serves that folder on http://127.0.0.1:PORT/
# until interrupted. build-web/ is plain static files: any web server can
# host it as it is.
#   scripts/web.sh [PORT]      build and serve (default port 8080)
#   scripts/web.sh --build     build only
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
port=8080 serve=yes
usage() { echo "usage: ${0##*/} [PORT | --build]   (PORT: 1 to 65535, default 8080)" >&2; exit 2; }
case "${1:-}" in
  --build) serve=no ;;
  "") ;;
  *[!0-9]*) usage ;;
  *) if [ "${#1}" -gt 5 ] || [ "$1" -lt 1 ] || [ "$1" -gt 65535 ]; then usage; fi; port=$((10#$1)) ;;
esac
[ $# -le 1 ] || usage

"$root/scripts/install-deps.sh"
"$root/scripts/install-web-deps.sh"
export NODE_PATH=/usr/share/nodejs

# The page's assets (music, picture, keldnfo.000) are made by the native
# generators, built in a folder of their own; then the same tree is built
# with Emscripten, on the web backend.
native="$root/build-web-tools"
quiet cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$native" -j"$(nproc)" --target module_gen picture_generator keldnfo_generator

out="$root/build-web"
quiet emcmake cmake -S "$root" -B "$root/build-web-cmake" -DCMAKE_BUILD_TYPE=Release \
  -DXMP_DIR="$root/build-web-deps/libxmp" -DNATIVE_DIR="$native" -DOUTPUT_DIR="$out"
cmake --build "$root/build-web-cmake" -j"$(nproc)"
cp "$root"/web/{index.html,page.js,page.css} "$out/"
cp "$root"/web/node_modules/@xterm/xterm/lib/xterm.js "$root"/web/node_modules/@xterm/xterm/css/xterm.css "$out/"
echo "built $out"

[ "$serve" = yes ] || exit 0
echo "serving http://127.0.0.1:$port/ (Ctrl+C ends)"
exec python3 "$root/scripts/serve-web.py" "$out" "$port"
