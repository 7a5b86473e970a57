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
#      taking turns; the ratio is the median of the rounds' ratios. encdec
#      flushes its result to disk before it replaces the destination;
#      `openssl enc` does not, so the peer is timed followed by `sync` of its
#      output (and, for reference, without).
#
# Usage: bench/run_race.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/; it is configured for Release when new, and
#   must be a Release build otherwise.
# Environment: RACE_RUNS (whole-file runs, default 5), RACE_FILE_MIB (default
# 256), RACE_REPETITIONS (benchmark repetitions, default 3), RACE_SKIP_FILES=1
# or RACE_SKIP_MEMORY=1 to leave out a part; RACE_BASELINE=PROGRAM adds another
# encdec program (an earlier build, say) to the whole-file rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RACE_RUNS:-5}
file_mib=${RACE_FILE_MIB:-256}
repetitions=${RACE_REPETITIONS:-3}
baseline=${RACE_BASELINE:-}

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
  [[ ${RACE_SKIP_MEMORY:-0} == 1 ]] && break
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

# The median over the rounds of PEER_SECONDS / OURS_SECONDS, taken round by
# round, so that a slow spell of the machine weighs on both sides alike.
paired_ratio() {
  local -n peer_times=$1 ours_times=$2
  for ((i = 0; i < ${#peer_times[@]}; ++i)); do
    awk -v p="${peer_times[i]}" -v o="${ours_times[i]}" 'BEGIN { printf "%.4f\n", p / o }'
  done | median
}

file_row() {
  printf "%-11s %-8s %9.1f %13.1f %6.2f" "$1" "$2" "$3" "$4" "$5"
  [[ -n $baseline ]] && printf " %9.1f %6.2f" "$6" "$7"
  printf " %10.1f\n" "$8"
}

# race ITEM OPENSSL_CIPHER KEY_HEX IV_HEX
race() {
  local item=$1 cipher=$2 key=$3 iv=$4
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
  local programs=("$bin/encdec")
  [[ -n $baseline ]] && programs+=("$baseline")
  # One round unmeasured, so that every timed round finds the files cached.
  "$bin/encdec" encrypt -q -a "$item" -p race -o "$work/sealed" "$plain"
  openssl enc "${peer_args[@]}" -in "$plain" -out "$work/peer.sealed"
  local -a ours_e ours_d base_e base_d peer_e peer_d bare_e bare_d
  for ((r = 0; r < runs; ++r)); do
    ours_e+=("$(seconds "$bin/encdec" encrypt -q -a "$item" -p race -o "$work/sealed" "$plain")")
    peer_e+=("$(seconds openssl_synced "$work/peer.sealed" "${peer_args[@]}" -in "$plain")")
    bare_e+=("$(seconds openssl enc "${peer_args[@]}" -in "$plain" -out "$work/peer.sealed")")
    [[ -n $baseline ]] &&
      base_e+=("$(seconds "$baseline" encrypt -q -a "$item" -p race -o "$work/base.sealed" "$plain")")
    ours_d+=("$(seconds "$bin/encdec" decrypt -q -a "$item" -p race -o "$work/back" "$work/sealed")")
    peer_d+=("$(seconds openssl_synced "$work/peer.back" -d "${peer_args[@]}" \
      -in "$work/peer.sealed")")
    bare_d+=("$(seconds openssl enc -d "${peer_args[@]}" -in "$work/peer.sealed" \
      -out "$work/peer.back")")
    [[ -n $baseline ]] &&
      base_d+=("$(seconds "$baseline" decrypt -q -a "$item" -p race -o "$work/base.back" \
        "$work/sealed")")
  done
  cmp -s "$work/back" "$plain" || echo "run_race: $item did not give the file back" >&2
  local d
  for d in e d; do
    local -n ours=ours_$d peer=peer_$d bare=bare_$d base=base_$d
    local base_rate=0 base_ratio=0
    if [[ -n $baseline ]]; then
      base_rate=$(mib_s "$(printf '%s\n' "${base[@]}" | median)")
      base_ratio=$(paired_ratio peer base)
    fi
    file_row "$item" "$([[ $d == e ]] && echo encrypt || echo decrypt)" \
      "$(mib_s "$(printf '%s\n' "${ours[@]}" | median)")" \
      "$(mib_s "$(printf '%s\n' "${peer[@]}" | median)")" "$(paired_ratio peer ours)" \
      "$base_rate" "$base_ratio" "$(mib_s "$(printf '%s\n' "${bare[@]}" | median)")"
    unset -n ours peer bare base
  done
}

printf "\nWhole files, %s MiB, wall clock (median of %s paired rounds)\n" "$file_mib" "$runs"
printf "%-11s %-8s %9s %13s %6s" algorithm direction "encdec" "openssl+sync" ratio
[[ -n $baseline ]] && printf " %9s %6s" "before" ratio
printf " %10s\n" "openssl"
race BlowFish bf-cbc 000102030405060708090a0b0c0d0e0f 0000000000000000
race DES des-cbc 0001020304050607 0000000000000000
race RC4 rc4 000102030405060708090a0b0c0d0e0f ""
race "Crypto API" rc4 000102030405060708090a0b0c0d0e0f ""
printf "(MiB/s; ratio: openssl enc followed by sync of its output, time over encdec's, which\n"
printf "flushes its result before putting it in place; the last column is openssl without sync)\n"
