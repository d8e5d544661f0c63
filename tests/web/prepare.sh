#!/usr/bin/env bash
# Makes ready what the browser tests need: Chromium (Debian's package), Node.js
# with puppeteer-core (npm ci), and the page built into build-web/ by
# scripts/web.sh --build. Writes the outcome to STATE (first argument): "ok",
# or "skip: why" when Chromium or Emscripten cannot be installed, and then
# exits 77. Any other failure is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
state=${1:?usage: prepare.sh STATE}
rm -f "$state"

skip() {
    echo "skip: $*" >"$state"
    echo "skipped: $*"
    exit 77
}

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo -n); fi
apt_install() {
    echo "installing: $*"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
have_chromium() {
    [ -n "${CHROMIUM:-}" ] && [ -x "$CHROMIUM" ] && return 0
    command -v chromium >/dev/null || command -v chromium-browser >/dev/null || command -v google-chrome >/dev/null
}

have_chromium || apt_install chromium || true
have_chromium || skip "chromium cannot be installed (apt-get install chromium failed)"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    apt_install nodejs npm || { echo "Node.js and npm cannot be installed"; exit 1; }
fi
if [ ! -d "$here/node_modules/puppeteer-core" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || { echo "npm ci failed in tests/web"; exit 1; }
fi

if ! "$root/scripts/web.sh" --build; then
    command -v emcc >/dev/null || skip "emscripten cannot be installed (scripts/web.sh --build found no emcc)"
    echo "scripts/web.sh --build failed"
    exit 1
fi
for file in index.html intro.html flicplay.html; do
    [ -f "$root/build-web/$file" ] || { echo "scripts/web.sh --build left no build-web/$file"; exit 1; }
done
echo ok >"$state"
echo "browser tests ready: $(chromium --version 2>/dev/null || true), node $(node --version), build-web/"
