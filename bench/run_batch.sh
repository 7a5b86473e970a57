#!/usr/bin/env bash
# Folders on every core, and identify on a large file, as whole commands.
#
#   1. 32 files of 8 MiB with BlowFish: `encrypt --recursive -j 2` against
#      `-j 1`, taking turns, the median of several runs each (results removed
#      between runs); also the peak memory of each.
#   2. `identify` of a 300 MiB file, and its peak memory.
#
# Usage: bench/run_batch.sh [BUILD_DIR]   (default build/, built when needed)
# Environment: BATCH_RUNS (default 5), BATCH_FILES (32), BATCH_FILE_MIB (8).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${BATCH_RUNS:-5}
files=${BATCH_FILES:-32}
file_mib=${BATCH_FILE_MIB:-8}
[[ -x $build/bin/encdec ]] || {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target encdec >/dev/null
}
encdec=$build/bin/encdec
work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/a" "$work/tree/b"
for ((i = 0; i < files; ++i)); do
  head -c $((file_mib << 20)) /dev/urandom >"$work/tree/$([[ $((i % 2)) == 0 ]] && echo a || echo b)/f$i"
done
sync

# Runs one command, prints "seconds peak_kib".
timed() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}
clean() { find "$work/tree" -name '*.ENCRYPTED' -delete; sync; }

source "$root/bench/timing.sh"

declare -a one two mem_one mem_two
for ((run = 0; run < runs; ++run)); do
  for jobs in 1 2; do
    clean
    read -r seconds kib < <(timed "$encdec" encrypt --recursive -q -a BlowFish -p pw -j "$jobs" "$work/tree")
    if [[ $jobs == 1 ]]; then one+=("$seconds"); mem_one+=("$kib"); else two+=("$seconds"); mem_two+=("$kib"); fi
  done
done
t1=$(printf '%s\n' "${one[@]}" | median)
t2=$(printf '%s\n' "${two[@]}" | median)
m1=$(printf '%s\n' "${mem_one[@]}" | median)
m2=$(printf '%s\n' "${mem_two[@]}" | median)
echo "$files files of $file_mib MiB, BlowFish, median of $runs:"
awk -v a="$t1" -v b="$t2" -v m1="$m1" -v m2="$m2" 'BEGIN {
  printf "  -j 1: %6.2f s  peak %5.1f MiB\n  -j 2: %6.2f s  peak %5.1f MiB\n  speed-up -j 2 / -j 1: %.2fx\n",
    a, m1 / 1024, b, m2 / 1024, a / b }'

clean
truncate -s 300M "$work/big"
head -c 1M /dev/urandom | dd of="$work/big" conv=notrunc status=none
"$encdec" encrypt -q -a Tea -p pw -o "$work/big.bin" "$work/big"
rm "$work/big"
sync
declare -a ident mem_ident
for ((run = 0; run < runs; ++run)); do
  read -r seconds kib < <(timed "$encdec" identify -p pw "$work/big.bin")
  ident+=("$seconds"); mem_ident+=("$kib")
done
echo "identify of a 300 MiB file: $(printf '%s\n' "${ident[@]}" | median) s, peak $(printf '%s\n' "${mem_ident[@]}" | median) KiB (median of $runs)"
