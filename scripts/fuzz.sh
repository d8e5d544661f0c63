#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan, every
# library instrumented) in build-fuzz/, makes seeds with the encoder and runs
# the fuzzers side by side for SECONDS each (default 60). Corpora, crash
# artifacts and logs go to fuzz-out/.
#   scripts/fuzz.sh [SECONDS] [FUZZER...]   fuzzers: decode_frame_fuzzer file_fuzzer
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -eq 0 ] && fuzzers=(decode_frame_fuzzer file_fuzzer)

build="$root/build-fuzz"
out="$root/fuzz-out"
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
CC=clang CXX=clang++ quiet cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
targets=(fli_fuzz_seeds)
for f in "${fuzzers[@]}"; do targets+=("fli_$f"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$out/artifacts"
"$build/fuzz/fli/fli_fuzz_seeds" "$out/seeds"
declare -A seedsOf=([decode_frame_fuzzer]=frame [file_fuzzer]=file)
declare -A maxLen=([decode_frame_fuzzer]=65539 [file_fuzzer]=262144)
pids=()
for f in "${fuzzers[@]}"; do
  mkdir -p "$out/corpus/$f"
  "$build/fuzz/fli/fli_$f" "$out/corpus/$f" "$out/seeds/${seedsOf[$f]}" \
    -max_total_time="$seconds" -max_len="${maxLen[$f]}" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$f-" >"$out/$f.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  f=${fuzzers[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  echo "$f: $result; $(grep -E '^#[0-9]+' "$out/$f.log" | tail -1)"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$out/$f.log" | tr '\n' ' '
  echo
done
exit $status
