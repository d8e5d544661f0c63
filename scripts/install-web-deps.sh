#!/usr/bin/env bash
# Installs what the web page's build needs, asking only for what is missing:
# Debian's emscripten, libxmp compiled with emcc from Debian's own source
# package (into build-web-deps/), and the page's npm packages (web/node_modules).
#   scripts/install-web-deps.sh [--browser]   --browser also installs chromium
# apt-get as root, sudo otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build-web-deps"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

packages=(emscripten nodejs dpkg-dev make)
[ "${1:-}" = "--browser" ] && packages+=(chromium)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's emcc finds its JavaScript parser (acorn) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs

# libxmp for the page: the same version as the native build's, from the
# source list of the mirror and suite apt already uses. Only the loader of
# 31-instrument modules is listed in the copy's format table, so the linker
# leaves every other loader out; depackers and ProWizard are configured out.
xmp="$deps/libxmp"
if [ ! -f "$xmp/lib/libxmp.a" ]; then
  if ! apt-get source --print-uris libxmp >/dev/null 2>&1; then
    mirror=$(grep -rhoE 'https?://[^ ]*debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
               | grep -v security | head -1 | tr -d ' ' || true)  # no sources.list on deb822-only systems
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
      "${mirror:-http://deb.debian.org/debian}" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg \
      | "${sudo[@]}" tee /etc/apt/sources.list.d/vgaport-deb-src.sources >/dev/null
    "${sudo[@]}" apt-get update -qq
  fi
  src="$deps/src"
  rm -rf "$src" "$xmp" && mkdir -p "$src" "$xmp/lib" "$xmp/include"
  (cd "$src" && apt-get source -qq libxmp >/dev/null 2>&1)
  dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name 'libxmp-*' | head -1)
  [ -n "$dir" ] || { echo "apt-get source libxmp gave no source tree" >&2; exit 1; }
  sed -i -E '/^\s*&libxmp_loader_/{/&libxmp_loader_mod,/!d}' "$dir/src/format.c"
  # --host: emcc's test programs are not run (this node cannot run them).
  (cd "$dir" && emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
     --disable-depackers --disable-prowizard >/dev/null && emmake make -j"$(nproc)" >/dev/null)
  cp "$dir/lib/libxmp.a" "$xmp/lib/" && cp "$dir/include/xmp.h" "$xmp/include/"
fi

# xterm.js for the page's terminal.
if [ ! -f "$root/web/node_modules/@xterm/xterm/lib/xterm.js" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --silent)
fi
