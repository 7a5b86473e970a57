#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, clang) in build-fuzz and runs each from its seed
# corpus in fuzz/corpus/<target> for a bounded time, as many at once as there
# are cores. Exits non-zero when a target crashes; the input that did it is
# kept in build-fuzz/artifacts/<target>/.
#
#   ENCDEC_FUZZ_SECONDS  time for all targets together (default 120); raise it
#                        to fuzz longer, e.g. ENCDEC_FUZZ_SECONDS=3600
#   ENCDEC_FUZZ_BUILD    build folder (default build-fuzz)
#
# New inputs a run finds go to build-fuzz/corpus/<target>, never into the
# committed seeds; the next run starts from both. The corpus column shows
# seeds+found.
set -euo pipefail
cd "$(dirname "$0")/.."

total=${ENCDEC_FUZZ_SECONDS:-120}
build=${ENCDEC_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
targets=(decrypt_byte decrypt_string decrypt_stream window_text age_decrypt age_pq age_key_files)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCDEC_FUZZ=ON \
  -DENCDEC_GUI=ON -DENCDEC_TESTS=OFF -DENCDEC_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

# Each target gets an equal share of the total time on one core.
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
seconds=$((total / rounds))
((seconds > 0)) || seconds=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run "$target" &
  pids[$target]=$!
done

failed=0
printf '%-16s %12s %10s %10s  %s\n' target executions "exec/s" "corpus" result
for target in "${targets[@]}"; do
  result=ok
  if ! wait "${pids[$target]}"; then
    result="CRASH, see $build/fuzz-$target.log and $build/artifacts/$target/"
    failed=1
  fi
  log="$build/fuzz-$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  seeds=$(find "fuzz/corpus/$target" -type f | wc -l)
  found=$(find "$build/corpus/$target" -type f | wc -l)
  corpus="$seeds+$found"
  printf '%-16s %12s %10s %10s  %s\n' "$target" "${executions:-?}" "${speed:-?}" "$corpus" "$result"
done
exit "$failed"
