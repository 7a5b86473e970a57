#!/usr/bin/env bash
# encdec's age beside the real age: encryption to one X25519 recipient and
# decryption with its identity, of one file, as whole commands taking turns
# (median of several runs), and the peak resident memory of each.
#
# encdec flushes its result to disk before it puts it in place; age does not,
# so age is timed followed by `sync` of its output. Each side decrypts what
# it encrypted, and both results are compared with the input.
#
# Usage: bench/run_age.sh [BUILD_DIR]   (BUILD_DIR defaults to build/, Release)
# Environment: AGE_RUNS (default 5), AGE_FILE_MIB (default 512).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${AGE_RUNS:-5}
file_mib=${AGE_FILE_MIB:-512}
encdec=$build/bin/encdec

for tool in age age-keygen /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "run_age: $tool is missing; run scripts/setup.sh" >&2
    exit 2
  }
done
if [[ ! -x $encdec ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DENCDEC_GUI=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target encdec >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-age-race-XXXXXX")
trap 'rm -rf "$work"' EXIT
plain=$work/plain
head -c $((file_mib << 20)) /dev/urandom >"$plain"
age-keygen -o "$work/key" 2>/dev/null
recipient=$(age-keygen -y "$work/key")

source "$root/bench/timing.sh"

# Peak resident memory of a command, in MiB.
peak_mib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss"
}

ours_encrypt() { "$encdec" encrypt -q -a age -r "$recipient" -o "$work/ours.age" "$plain"; }
ours_decrypt() { rm -f "$work/ours.back" && "$encdec" decrypt -q -i "$work/key" -o "$work/ours.back" "$work/ours.age"; }
age_encrypt() { age -r "$recipient" -o "$work/age.age" "$plain" && sync "$work/age.age"; }
age_decrypt() { age -d -i "$work/key" -o "$work/age.back" "$work/age.age" && sync "$work/age.back"; }

# One round unmeasured, so that every timed round finds the input cached.
ours_encrypt && ours_decrypt && age_encrypt && age_decrypt
cmp -s "$work/ours.back" "$plain" || echo "run_age: encdec did not give the file back" >&2
cmp -s "$work/age.back" "$plain" || echo "run_age: age did not give the file back" >&2

declare -a oe od ae ad
for ((r = 0; r < runs; ++r)); do
  oe+=("$(seconds ours_encrypt)")
  ae+=("$(seconds age_encrypt)")
  od+=("$(seconds ours_decrypt)")
  ad+=("$(seconds age_decrypt)")
done

row() {
  local dir=$1 ours age_s ours_peak age_peak
  ours=$(printf '%s\n' "${@:2:$runs}" | median)
  age_s=$(printf '%s\n' "${@:$((runs + 2)):$runs}" | median)
  awk -v d="$dir" -v o="$ours" -v a="$age_s" -v m="$file_mib" 'BEGIN {
    printf "%-8s %12.1f %12.1f %8.2f\n", d, m / o, m / a, a / o
  }'
}

printf "age, %d MiB to one recipient, wall clock (median of %d)\n" "$file_mib" "$runs"
printf "%-8s %12s %12s %8s\n" "" "encdec MiB/s" "age MiB/s" "ratio"
row encrypt "${oe[@]}" "${ae[@]}"
row decrypt "${od[@]}" "${ad[@]}"

printf "\npeak resident memory, MiB\n"
printf "%-8s %12s %12s\n" "" encdec age
printf "%-8s %12s %12s\n" encrypt "$(peak_mib "$encdec" encrypt -q -a age -r "$recipient" \
  -o "$work/ours.age" "$plain")" "$(peak_mib age -r "$recipient" -o "$work/age.age" "$plain")"
rm -f "$work/ours.back"
printf "%-8s %12s %12s\n" decrypt "$(peak_mib "$encdec" decrypt -q -i "$work/key" \
  -o "$work/ours.back" "$work/ours.age")" "$(peak_mib age -d -i "$work/key" \
  -o "$work/age.back" "$work/age.age")"
