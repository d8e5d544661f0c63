#!/usr/bin/env bash
# Runs one browser test after prepare.sh: skipped (77) when prepare.sh skipped,
# saying why. Usage: run.sh STATE COMMAND...
set -uo pipefail
state=$1
shift
if [ ! -f "$state" ]; then
    echo "tests/web/prepare.sh has not run (no $state)"
    exit 1
fi
if grep -q '^skip' "$state"; then
    echo "skipped: $(sed 's/^skip: //' "$state")"
    exit 77
fi
exec "$@"
