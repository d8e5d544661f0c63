#!/usr/bin/env bash
# Builds the page for the browser tests (scripts/web.sh --build into
# build-web/), once scripts/test.sh has installed what they need. Writes the
# outcome to STATE (first argument): "ok", or "skip: why" when chromium or
# emscripten is not installed (scripts/install-deps.sh --web could not
# install it), and then exits 77. Any other failure is a failure, with the
# step that failed.
source "$(dirname "$0")/../../scripts/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
state=${1:?usage: prepare.sh STATE}
rm -f "$state"

skip() {
    echo "skip: $*" >"$state"
    echo "skipped: $*"
    exit 77
}

have_chromium() {
    [ -n "${CHROMIUM:-}" ] && [ -x "$CHROMIUM" ] && return 0
    command -v chromium >/dev/null || command -v chromium-browser >/dev/null || command -v google-chrome >/dev/null
}
have_chromium || skip "chromium is not installed (scripts/install-deps.sh --web could not install it)"
command -v emcc >/dev/null || skip "emscripten is not installed (scripts/install-deps.sh --web could not install it)"
for need in node npm; do
    command -v $need >/dev/null || { echo "no $need: run scripts/install-deps.sh --web"; exit 1; }
done
[ -d "$here/node_modules/puppeteer-core" ] || { echo "no puppeteer-core in tests/web: run scripts/install-deps.sh --web"; exit 1; }

"$root/scripts/web.sh" --build
for file in index.html intro.html flicplay.html; do
    [ -f "$root/build-web/$file" ] || { echo "scripts/web.sh --build left no build-web/$file"; exit 1; }
done
echo ok >"$state"
echo "browser tests ready: $(chromium --version 2>/dev/null || true), node $(node --version), build-web/"
