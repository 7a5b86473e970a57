#!/usr/bin/env bash
# Peak resident memory of encdec over a 1 GiB input, for every algorithm:
# encryption and decryption of a file, and of standard input from a pipe.
# Prints one table in MiB and fails when any run reaches 64 MiB. Takes a few
# minutes; the ctest test_memory checks the same on a smaller input.
#
# Usage: tests/memory/peak_memory_1gib.sh [BUILD_DIR]   (default: build)
# Environment: PEAK_INPUT_MIB (default 1024). Needs /usr/bin/time (Debian
# package "time", in scripts/setup.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
encdec=$build/bin/encdec
input_mib=${PEAK_INPUT_MIB:-1024}
limit_kib=$((64 * 1024))

if [[ ! -x $encdec ]]; then
  echo "peak_memory: no $encdec; build the encdec target first" >&2
  exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "peak_memory: /usr/bin/time is missing; run scripts/setup.sh" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-peak-XXXXXX")
trap 'rm -rf "$work"' EXIT
plain=$work/plain
truncate -s "${input_mib}M" "$plain"  # sparse: made at once, read as zeros

# Runs encdec under /usr/bin/time; prints its peak resident memory in MiB. It
# runs in a subshell, so a failure is noted in a file.
peak() {
  local input=$1 output=$2
  shift 2
  if ! /usr/bin/time -f %M -o "$work/rss" "$encdec" "$@" <"$input" >"$output"; then
    echo "peak_memory: encdec $* failed" >&2
    touch "$work/failed"
  fi
  local kib
  kib=$(tail -n 1 "$work/rss")
  ((kib < limit_kib)) || touch "$work/failed"
  awk -v k="$kib" 'BEGIN { printf "%.1f\n", k / 1024 }'
}

printf "Peak resident memory (MiB) over %d MiB, limit %d MiB\n" "$input_mib" $((limit_kib / 1024))
printf "%-11s %12s %12s %12s %12s\n" algorithm "file enc" "file dec" "stdin enc" "stdin dec"
# age runs with a key: a passphrase adds scrypt's fixed 256 MiB at age's
# default work factor (as with age itself), which no length of input changes.
"$encdec" keygen -o "$work/key" 2>/dev/null
recipient=$("$encdec" keygen -y "$work/key")
while IFS= read -r item; do
  if [[ $item == age ]]; then
    enc_args=(-q -a age -r "$recipient")
    dec_args=(-q -a age -i "$work/key")
  else
    enc_args=(-q -a "$item" -p peak)
    dec_args=("${enc_args[@]}")
  fi
  file_enc=$(peak /dev/null /dev/null encrypt "${enc_args[@]}" -o "$work/sealed" "$plain")
  file_dec=$(peak /dev/null /dev/null decrypt "${dec_args[@]}" -o "$work/back" "$work/sealed")
  if ! cmp -s "$work/back" "$plain"; then
    echo "peak_memory: $item did not give the file back" >&2
    touch "$work/failed"
  fi
  rm -f "$work/back"
  # Standard input from a pipe: the block ciphers gather it in a temporary file first.
  pipe_enc=$(cat "$plain" | peak /dev/stdin /dev/null encrypt "${enc_args[@]}")
  pipe_dec=$(cat "$work/sealed" | peak /dev/stdin /dev/null decrypt "${dec_args[@]}")
  rm -f "$work/sealed"
  printf "%-11s %12s %12s %12s %12s\n" "$item" "$file_enc" "$file_dec" "$pipe_enc" "$pipe_dec"
done < <("$encdec" list)

[[ ! -e $work/failed ]]
