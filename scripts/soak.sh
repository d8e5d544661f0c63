#!/usr/bin/env bash
# The suite, again and again, where tests that race fail: ctest ROUNDS times
# (default 5) in each of three conditions, in build/ and, where Wine is
# installed, in build-windows/ (its tests named "windows: TEST"),
#   quiet      at full parallelism on the machine as it is;
#   busy       the same, with stress-ng keeping every core busy beside it;
#   two-cores  on two cores only (taskset), two tests at a time.
# Then, for each test that failed, the conditions and rounds it failed in.
# Each failed test's output is kept in a folder of that round's own,
# build/soak/CONDITION-ROUND/TEST.log, so that no later round overwrites it.
# Exit code 0 when every test passed every round. Takes long (several
# minutes a round on two cores): not a part of scripts/test.sh.
#   scripts/soak.sh [ROUNDS]
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
case "$rounds" in
    "" | *[!0-9]* | 0*) echo "usage: ${0##*/} [ROUNDS]   (ROUNDS: a whole number from 1, default 5)" >&2; exit 2 ;;
esac

install_missing stress-ng
"$root/scripts/build.sh" >/dev/null
build="$root/build"
builds=("$build")
if command -v wine >/dev/null; then
    "$root/scripts/build-windows.sh" >/dev/null
    builds+=("$root/build-windows")
fi
soak="$build/soak"
rm -rf "$soak"
mkdir -p "$soak"

cores=$(nproc)
# The first two of the cores this process may run on.
mapfile -t allowed < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
two=${allowed[0]}${allowed[1]:+,${allowed[1]}}
stress=""
stop_stress() { if [ -n "$stress" ]; then kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true; stress=""; fi; }
trap 'stop_stress' EXIT

# One round: ctest with its JUnit report in each build folder, then each
# failed test's output into the round's folder and a line "TEST" for it on
# standard output.
round() {
    local name=$1
    shift
    local dir="$soak/$name" b
    mkdir -p "$dir"
    for b in "${builds[@]}"; do
        (cd "$b" && "$@" ctest -j"$jobs" --output-junit "$dir/junit-${b##*/}.xml" >"$dir/ctest-${b##*/}.log" 2>&1) || true
    done
    python3 - "$dir" "${builds[@]##*/}" <<'EOF'
import os, re, sys
import xml.etree.ElementTree as ET
folder = sys.argv[1]
for build in sys.argv[2:]:
    report = os.path.join(folder, "junit-" + build + ".xml")
    if not os.path.exists(report):
        print("soak: ctest gave no report: see " + os.path.join(folder, "ctest-" + build + ".log"), file=sys.stderr)
        continue
    prefix = "windows: " if build == "build-windows" else ""
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            name = prefix + case.get("name")
            out = case.findtext("system-out") or ""
            with open(os.path.join(folder, re.sub(r"[^\w.-]", "_", name) + ".log"), "w") as log:
                log.write(out)
            print(name)
EOF
}

declare -A failed=()  # test -> "condition round, ..."
total=0
for condition in quiet busy two-cores; do
    jobs=$cores
    runner=()
    case $condition in
        busy)
            stress-ng --cpu "$cores" --quiet >/dev/null 2>&1 &
            stress=$! ;;
        two-cores)
            jobs=2
            runner=(taskset -c "$two") ;;
    esac
    for ((r = 1; r <= rounds; r++)); do
        start=$(date +%s)
        mapfile -t tests < <(round "$condition-$r" "${runner[@]}")
        total=$((total + 1))
        for test in "${tests[@]}"; do failed[$test]+="${failed[$test]:+, }$condition $r"; done
        echo "soak: $condition, round $r of $rounds: ${#tests[@]} failed ($(( $(date +%s) - start )) s)${tests[*]:+: ${tests[*]}}"
    done
    stop_stress
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "soak: every test passed in all $total rounds (quiet, busy and two cores, $rounds each)"
    exit 0
fi
echo "soak: tests that failed, with the condition and round of each failure (their output in $soak/CONDITION-ROUND/):"
for test in "${!failed[@]}"; do echo "  $test: ${failed[$test]}"; done | sort
exit 1
