#!/usr/bin/env bash
# Installs what the programs and every test need (the browser tests' and the
# Windows build's too), runs the house checks (scripts/lint.sh), builds and
# runs every test through ctest; then the Windows build
# (scripts/build-windows.sh) and its tests under Wine. Arguments go to the
# first ctest.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests --windows
# Where chromium or emscripten cannot be installed, the browser tests skip,
# saying so; every other test still runs.
"$root/scripts/install-deps.sh" --web ||
    echo "test.sh: the web page's tools are not all installed; the browser tests will say why" >&2
"$root/scripts/lint.sh"
"$root/scripts/build.sh"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)" "$@")

if ! command -v wine >/dev/null; then
    echo "test.sh: Wine is not installed: the Windows build and its tests are skipped" >&2
    exit 0
fi
"$root/scripts/build-windows.sh"
cd "$root/build-windows"
ctest --output-on-failure -j"$(nproc)"
