#!/usr/bin/env bash
# Post-quantum speed, beside a peer in the same run:
#  - ML-KEM-768 key generations, encapsulations and decapsulations per second,
#    ours (bench_pq) against noble's under Node (bench/pq_noble.mjs), taking
#    turns round by round; the ratio is the median of the rounds' ratios;
#  - the time to decrypt a 1 KiB age file with a hybrid identity against an
#    X25519 identity (bench_pq, the same rounds).
# Rates are per CPU second on both sides: the machines are shared.
#
# Usage: bench/run_pq.sh [BUILD_DIR]   (BUILD_DIR defaults to build/, Release)
# Environment: PQ_ROUNDS (default 5), PQ_SECONDS per measurement (default 1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${PQ_ROUNDS:-5}
seconds=${PQ_SECONDS:-1}
bench=$build/bin/bench_pq

command -v node >/dev/null || {
  echo "run_pq: node is missing; run scripts/setup.sh" >&2
  exit 2
}
[[ -d $root/tests/oracles/node_modules/@noble/post-quantum ]] || {
  echo "run_pq: noble's ML-KEM is missing; run scripts/setup.sh" >&2
  exit 2
}
if [[ ! -x $bench ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bench_pq >/dev/null
fi

source "$root/bench/timing.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-pq-race-XXXXXX")
trap 'rm -rf "$work"' EXIT

# "name rate" lines of ours: operations per CPU second.
ours() {
  "$bench" --benchmark_min_time="$seconds" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 { gsub(/"/, "", $1); printf "%s %.1f\n", $1, 1e9 / $4 }'
}

for ((r = 0; r < rounds; ++r)); do
  ours >"$work/ours.$r"
  node "$root/bench/pq_noble.mjs" "$seconds" >"$work/noble.$r"
done

rate() { awk -v n="$2" '$1 == n { print $2 }' "$1"; }
column() {  # the median over rounds of what the function prints for a round
  local r
  for ((r = 0; r < rounds; ++r)); do "$@" "$r"; done | median
}
ours_rate() { rate "$work/ours.$2" "$1"; }
noble_rate() { rate "$work/noble.$2" "$1"; }
ratio() { awk -v a="$(ours_rate "$1" "$3")" -v b="$(noble_rate "$2" "$3")" 'BEGIN { printf "%.1f\n", a / b }'; }
slowdown() {
  awk -v h="$(ours_rate BM_AgeDecrypt1KiB/Hybrid "$1")" -v x="$(ours_rate BM_AgeDecrypt1KiB/X25519 "$1")" \
    'BEGIN { printf "%.2f\n", x / h }'
}

echo "ML-KEM-768, operations per CPU second (median of $rounds rounds of ${seconds}s each):"
printf '  %-8s %12s %12s %10s\n' "" encdec noble "ratio"
for pair in keygen:BM_MlKem768KeyGen encaps:BM_MlKem768Encaps decaps:BM_MlKem768Decaps; do
  noble=${pair%%:*} name=${pair#*:}
  printf '  %-8s %12s %12s %9sx\n' "$noble" "$(column ours_rate "$name")" \
    "$(column noble_rate "$noble")" "$(column ratio "$name" "$noble")"
done
echo "A 1 KiB age file decrypted, files per CPU second:"
printf '  X25519 identity %10s   hybrid identity %10s   hybrid takes %sx the time\n' \
  "$(column ours_rate BM_AgeDecrypt1KiB/X25519)" "$(column ours_rate BM_AgeDecrypt1KiB/Hybrid)" \
  "$(column slowdown)"
