#!/usr/bin/env bash
# The house checks, cheap, run by scripts/test.sh before the build: the C++
# formatting (.clang-format), the scripts (shellcheck, .shellcheckrc) and the
# JavaScript (eslint, eslint.config.mjs). Each finding names its file and
# line; all three run, and the script fails if any of them found something.
# Needs what scripts/install-deps.sh --tests installs.
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The tree's files, new ones not yet committed included.
tracked() { git ls-files --cached --others --exclude-standard -- "$@"; }

failed=()
mapfile -t sources < <(tracked '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}" || failed+=(clang-format)

mapfile -t scripts < <(tracked 'scripts/*.sh' 'tests/web/*.sh' 'dist/launch.in')
shellcheck "${scripts[@]}" || failed+=(shellcheck)

eslint=node_modules/.bin/eslint
if [ ! -x "$eslint" ]; then
    echo "lint.sh: no eslint in node_modules/: run scripts/install-deps.sh --tests" >&2
    failed+=(eslint)
elif ! "$eslint" --max-warnings 0 web tests/web bench/web; then
    failed+=(eslint)
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "lint.sh: ${failed[*]} found what is above" >&2
    exit 1
fi
echo "lint.sh: formatting, scripts and JavaScript clean (${#sources[@]} C++ files, ${#scripts[@]} scripts)"
