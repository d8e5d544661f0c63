#!/usr/bin/env bash
# Installs what is missing, then configures and builds (Release) into build/.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# CMake's configure output is shown only when configuring fails.
quiet cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j"$(nproc)"
