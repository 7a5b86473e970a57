#!/usr/bin/env bash
# The speed race: every algorithm beside the fastest peer we can link, in one
# table of MiB/s and ratios.
#
#   1. In memory: each bench_* program (Google Benchmark, ours and the peer in
#      the same run), container encryption and decryption over 64 MiB. Figures
#      are per CPU second, the median of the repetitions, so that other load
#      on the machine weighs less.
#   2. Whole files: `encdec encrypt`/`decrypt` of a 256 MiB file beside
#      `openssl enc` of the same cipher family, each timed as a whole command,
#      taking turns, the median of several runs. encdec flushes its result to
#      disk before it replaces the destination; `openssl enc` does not, so
#      the peer is also timed followed by `sync` of its output.
#
# Usage: bench/run_race.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/; it is configured for Release when new, and
#   must be a Release build otherwise.
# Environment: RACE_RUNS (whole-file runs, default 5), RACE_FILE_MIB (default
# 256), RACE_REPETITIONS (benchmark repetitions, default 3), RACE_SKIP_FILES=1
# or RACE_SKIP_MEMORY=1 to leave out a part.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RACE_RUNS:-5}
file_mib=${RACE_FILE_MIB:-256}
repetitions=${RACE_REPETITIONS:-3}

# ---- Build -------------------------------------------------------------------

if [[ -f $build/CMakeCache.txt ]]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [[ $type != Release ]]; then
    echo "run_race: $build is a '$type' build; give a Release build folder" >&2
    exit 2
  fi
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DENCDEC_GUI=OFF >/dev/null
fi
benches=()
for source in "$root"/bench/bench_*.cpp; do
  benches+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j"$(nproc)" --target encdec >/dev/null
for bench in "${benches[@]}"; do
  if ! cmake --build "$build" -j"$(nproc)" --target "$bench" >/dev/null 2>&1; then
    echo "run_race: $bench does not build; it is left out" >&2
    rm -f "$build/bin/$bench"
  fi
done
bin=$build/bin

# One table row: algorithm, direction, ours, peer (MiB/s), peer's name.
row() {
  awk -v a="$1" -v d="$2" -v o="$3" -v p="$4" -v n="$5" 'BEGIN {
    ratio = (o > 0 && p > 0) ? sprintf("%.2f", o / p) : "-"
    printf "%-11s %-9s %10.1f %10.1f %7s  %s\n", a, d, o, p, ratio, n
  }'
}

header() {
  printf "\n%s\n" "$1"
  printf "%-11s %-9s %10s %10s %7s  %s\n" algorithm direction "ours MiB/s" "peer MiB/s" ratio peer
}

# ---- 1. In memory ---------------------------------------------------------------

# Prints "ours|peer encrypt|decrypt MiB/s name" for each benchmark of one
# program. A name with "OpenSsl" or "Cryptopp" is the peer's; one with
# "Decrypt" decrypts. Runs over other sizes than 64 MiB are left out.
bench_rates() {
  "$1" --benchmark_format=csv --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, '
      /^name,/ { for (i = 1; i <= NF; ++i) col[$i] = i; next }
      !("bytes_per_second" in col) { next }
      {
        name = $1; gsub(/"/, "", name)
        # With repetitions only the aggregates come: the median is taken.
        if (name ~ /_(mean|stddev|cv)$/) next
        sub(/_median$/, "", name)
        if (match(name, /\/[0-9]+/) && substr(name, RSTART + 1, RLENGTH - 1) != "67108864") next
        bps = $col["bytes_per_second"]; real = $col["real_time"]; cpu = $col["cpu_time"]
        if (bps == "" || cpu <= 0) next
        # Bytes per iteration, from the time the rate was computed over.
        per_iteration = bps * (name ~ /\/real_time/ ? real : cpu)
        mib_s = per_iteration / cpu / 1048576
        side = name ~ /OpenSsl|Cryptopp/ ? "peer" : "ours"
        dir = name ~ /Decrypt/ ? "decrypt" : "encrypt"
        base = name; sub(/\/.*/, "", base); sub(/^BM_/, "", base)
        print side, dir, mib_s, base
      }'
}

declare -A algorithm_of=([bench_tea]=TEA [bench_blowfish]=Blowfish [bench_des]=DES
  [bench_gost]=GOST [bench_skipjack]=Skipjack [bench_rc4]=RC4 [bench_cryptoapi]="Crypto API")

if [[ ${RACE_SKIP_MEMORY:-0} != 1 ]]; then
  header "In memory, 64 MiB, per CPU second (median of $repetitions)"
  for bench in bench_tea bench_blowfish bench_des bench_gost bench_skipjack bench_rc4 \
    bench_cryptoapi; do
    [[ -x $bin/$bench ]] || continue
    rates=$(bench_rates "$bin/$bench")
    for dir in encrypt decrypt; do
      ours=$(awk -v d=$dir '$1 == "ours" && $2 == d { print $3; exit }' <<<"$rates")
      peer=$(awk -v d=$dir '$1 == "peer" && $2 == d { print $3; exit }' <<<"$rates")
      name=$(awk -v d=$dir '$1 == "peer" && $2 == d { print $4; exit }' <<<"$rates")
      [[ -n $ours ]] || continue
      label=$dir
      # A stream cipher's decryption is its encryption.
      [[ $bench == bench_rc4 || $bench == bench_cryptoapi ]] && label="both"
      row "${algorithm_of[$bench]}" "$label" "$ours" "${peer:-0}" "${name:-none}"
    done
  done
fi

# ---- 2. Whole files ----------------------------------------------------------------

if [[ ${RACE_SKIP_FILES:-0} == 1 ]]; then
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-race-XXXXXX")
trap 'rm -rf "$work"' EXIT
plain=$work/plain
head -c $((file_mib << 20)) /dev/urandom >"$plain"
bytes=$(stat -c %s "$plain")
legacy=(-provider legacy -provider default)

source "$root/bench/timing.sh"

mib_s() {
  awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f\n", b / 1048576 / s }'
}

openssl_synced() {
  local out=$1
  shift
  openssl enc "$@" -out "$out" && sync "$out"
}

# race ITEM OPENSSL_CIPHER KEY_HEX IV_HEX
race() {
  local item=$1 cipher=$2 key=$3 iv=$4
  local ours_sealed=$work/ours.sealed peer_sealed=$work/peer.sealed
  local peer_args=("${legacy[@]}" "-$cipher" -nosalt -K "$key")
  [[ -n $iv ]] && peer_args+=(-iv "$iv")
  if ! openssl enc "${peer_args[@]}" -in /dev/null -out /dev/null 2>/dev/null; then
    echo "run_race: openssl enc -$cipher is not available here" >&2
    return
  fi
  if ! "$bin/encdec" encrypt -q -a "$item" -p race --text x >/dev/null 2>&1; then
    echo "run_race: $item is not available in this build" >&2
    return
  fi
  local -a oe pe ps od pd pds
  # One round unmeasured, so that every timed round finds the files cached.
  "$bin/encdec" encrypt -q -a "$item" -p race -o "$ours_sealed" "$plain"
  openssl enc "${peer_args[@]}" -in "$plain" -out "$peer_sealed"
  for ((r = 0; r < runs; ++r)); do
    oe+=("$(seconds "$bin/encdec" encrypt -q -a "$item" -p race -o "$ours_sealed" "$plain")")
    pe+=("$(seconds openssl enc "${peer_args[@]}" -in "$plain" -out "$peer_sealed")")
    ps+=("$(seconds openssl_synced "$peer_sealed" "${peer_args[@]}" -in "$plain")")
    od+=("$(seconds "$bin/encdec" decrypt -q -a "$item" -p race -o "$work/ours.back" \
      "$ours_sealed")")
    pd+=("$(seconds openssl enc -d "${peer_args[@]}" -in "$peer_sealed" -out "$work/peer.back")")
    pds+=("$(seconds openssl_synced "$work/peer.back" -d "${peer_args[@]}" -in "$peer_sealed")")
  done
  cmp -s "$work/ours.back" "$plain" || echo "run_race: $item did not give the file back" >&2
  local dir times ours peer synced
  for dir in encrypt decrypt; do
    if [[ $dir == encrypt ]]; then
      ours=$(printf '%s\n' "${oe[@]}" | median)
      peer=$(printf '%s\n' "${pe[@]}" | median)
      synced=$(printf '%s\n' "${ps[@]}" | median)
    else
      ours=$(printf '%s\n' "${od[@]}" | median)
      peer=$(printf '%s\n' "${pd[@]}" | median)
      synced=$(printf '%s\n' "${pds[@]}" | median)
    fi
    row "$item" "$dir" "$(mib_s "$ours")" "$(mib_s "$peer")" "openssl enc -$cipher"
    row "" "" "$(mib_s "$ours")" "$(mib_s "$synced")" "  the same, then sync of its output"
  done
}

header "Whole files, $file_mib MiB, wall clock (median of $runs)"
race BlowFish bf-cbc 000102030405060708090a0b0c0d0e0f 0000000000000000
race DES des-cbc 0001020304050607 0000000000000000
race RC4 rc4 000102030405060708090a0b0c0d0e0f ""
race "Crypto API" rc4 000102030405060708090a0b0c0d0e0f ""
