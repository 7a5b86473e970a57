#!/usr/bin/env bash
# Many small files: a tree of 2,000 files of 200 B to 60 KiB (sizes spread
# evenly on a log scale, about 34 MiB), in nested folders.
#
#   encrypt -a tea --recursive -j 2      against   cp -r TREE COPY && sync
#   convert -j 2 (to one age recipient)  against   the same copy
#
# (convert reads the Tea results of the tree, as many files of nearly the
# same sizes), taking turns in each round, the ratio of each round's times,
# and the median ratio of the rounds. Results are removed and flushed between
# rounds, and every input is read once before it is timed, so that the page
# cache is warm for all of them alike.
#
# Usage: bench/run_migrate.sh [BUILD_DIR]   (default build/, built when needed)
# Environment: MIGRATE_RUNS (default 5), MIGRATE_FILES (2000).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${MIGRATE_RUNS:-5}
files=${MIGRATE_FILES:-2000}
[[ -x $build/bin/encdec ]] || {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target encdec >/dev/null
}
encdec=$build/bin/encdec
work=$(mktemp -d "${TMPDIR:-/tmp}/encdec-migrate-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"

# The tree: sizes from 200 B to 60 KiB, log-uniform, in 40 folders of 50.
awk -v n="$files" 'BEGIN { srand(22); for (i = 0; i < n; ++i)
  printf "%d %d\n", i, int(200 * exp(rand() * log(61440 / 200))) }' |
  while read -r i size; do
    folder="$work/tree/d$((i / 50 % 8))/e$((i / 50))"
    mkdir -p "$folder"
    head -c "$size" /dev/urandom >"$folder/f$i"
  done
echo "tree: $files files, $(du -sm --apparent-size "$work/tree" | cut -f1) MiB"
age-keygen -o "$work/key" 2>/dev/null
recipient=$(age-keygen -y "$work/key")
# The legacy tree convert reads: the Tea results alone.
"$encdec" encrypt -q -a tea -p pw --recursive -j 2 "$work/tree"
(cd "$work/tree" && find . -name '*.ENCRYPTED') | while read -r file; do
  mkdir -p "$work/legacy/$(dirname "$file")"
  mv "$work/tree/$file" "$work/legacy/$file"
done
sync

warm() { find "$1" -type f -exec cat {} + >/dev/null; }
copy() { rm -rf "$work/copy"; cp -r "$1" "$work/copy" && sync; }
encrypt() { "$encdec" encrypt -q -a tea -p pw --recursive -j 2 "$work/tree"; }
convert() { "$encdec" convert -q -p pw -r "$recipient" --recursive -j 2 "$work/legacy"; }
clean() {
  find "$work/tree" -name '*.ENCRYPTED' -delete
  find "$work/legacy" -name '*.age' -delete
  rm -rf "$work/copy"
  sync
}

declare -a encrypt_ratio convert_ratio
for ((run = 0; run < runs; ++run)); do
  clean
  warm "$work/tree"
  c=$(seconds copy "$work/tree")
  e=$(seconds encrypt)
  sync
  warm "$work/legacy"
  v=$(seconds convert)
  echo "round $run: cp -r + sync $c s, encrypt $e s, convert $v s"
  encrypt_ratio+=("$(awk -v a="$e" -v b="$c" 'BEGIN { print a / b }')")
  convert_ratio+=("$(awk -v a="$v" -v b="$c" 'BEGIN { print a / b }')")
done
echo "median of $runs rounds, each against cp -r + sync of the tree:"
echo "  encrypt -a tea --recursive -j 2: $(printf '%s\n' "${encrypt_ratio[@]}" | median)x"
echo "  convert -j 2 to one recipient:   $(printf '%s\n' "${convert_ratio[@]}" | median)x"
