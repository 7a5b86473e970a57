#!/usr/bin/env bash
# encdec's SSH keys beside OpenSSH's and age's own, as whole commands taking
# turns (median of several runs):
#   - opening a protected Ed25519 key (bcrypt_pbkdf, 16 rounds, and
#     aes256-ctr): encdec decrypting a small file with it beside
#     `ssh-keygen -y`, which opens the key the same way;
#   - decrypting a file of FILE_MIB to an RSA-3072 key: encdec beside age.
# Each side's result is compared with the input.
#
# Usage: bench/run_ssh.sh [BUILD_DIR]   (BUILD_DIR defaults to build/, Release)
# Environment: SSH_RUNS (default 9), SSH_FILE_MIB (default 64).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${SSH_RUNS:-9}
file_mib=${SSH_FILE_MIB:-64}
encdec=$build/bin/encdec

for tool in age ssh-keygen; do
  command -v "$tool" >/dev/null || {
    echo "run_ssh: $tool is missing; run scripts/setup.sh" >&2
    exit 2
  }
done
if [[ ! -x $encdec ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DENCDEC_GUI=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target encdec >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-ssh-race-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"

passphrase="bench passphrase"
ssh-keygen -q -t ed25519 -N "$passphrase" -f "$work/locked"
ssh-keygen -q -t rsa -b 3072 -N "" -f "$work/rsa"
echo small >"$work/small"
"$encdec" encrypt -q -a age -R "$work/locked.pub" -o "$work/small.age" "$work/small"
head -c $((file_mib << 20)) /dev/urandom >"$work/plain"
age -R "$work/rsa.pub" -o "$work/big.age" "$work/plain"

open_ours() { "$encdec" decrypt -q -a age -p "$passphrase" -i "$work/locked" -o - "$work/small.age"; }
open_openssh() { ssh-keygen -y -P "$passphrase" -f "$work/locked"; }
big_ours() { rm -f "$work/ours.back" && "$encdec" decrypt -q -i "$work/rsa" -o "$work/ours.back" "$work/big.age"; }
big_age() { age -d -i "$work/rsa" -o "$work/age.back" "$work/big.age"; }

[[ $(open_ours) == small ]] || echo "run_ssh: encdec did not open the protected key" >&2
open_openssh >/dev/null
big_ours && big_age
cmp -s "$work/ours.back" "$work/plain" || echo "run_ssh: encdec did not give the file back" >&2
cmp -s "$work/age.back" "$work/plain" || echo "run_ssh: age did not give the file back" >&2

declare -a oo os bo ba
for ((r = 0; r < runs; ++r)); do
  oo+=("$(seconds open_ours)")
  os+=("$(seconds open_openssh)")
  bo+=("$(seconds big_ours)")
  ba+=("$(seconds big_age)")
done
med() { printf '%s\n' "$@" | median; }
printf "%-36s %10s %10s %8s\n" "wall clock, median of $runs" encdec peer "peer/us"
awk -v o="$(med "${oo[@]}")" -v p="$(med "${os[@]}")" 'BEGIN {
  printf "%-36s %9.3fs %9.3fs %8.2f\n", "protected ed25519 key (ssh-keygen -y)", o, p, p / o }'
awk -v o="$(med "${bo[@]}")" -v p="$(med "${ba[@]}")" -v m="$file_mib" 'BEGIN {
  printf "%-36s %9.3fs %9.3fs %8.2f\n", "decrypt " m " MiB to ssh-rsa (age)", o, p, p / o }'
