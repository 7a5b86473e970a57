#!/usr/bin/env bash
# Traces one file encryption with Tea under "secret" from each front end at a
# commit: which product sources run (gcov), which source units stand on the
# call stacks, how often jobs/job.cpp and jobs/run_job.cpp are entered, and
# how many calls come back into a unit the chain had already left (gdb).
#   bench/trace/run.sh [REV]        (default HEAD; needs gdb and gcov)
# The window is its logic (MainForm) with the real list of formats and the
# test toolkit: choose Tea, type the password, press Encrypt File.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rev=${1:-HEAD}
work=$(mktemp -d /tmp/encdec-trace.XXXXXX)
src=$work/src build=$work/build
mkdir -p "$src"
git -C "$top" archive "$rev" | tar -x -C "$src"
cp "$here/trace_window.cpp" "$src/tests/"
cat >>"$src/tests/CMakeLists.txt" <<'CMAKE'
add_executable(trace_window trace_window.cpp)
target_link_libraries(trace_window PRIVATE encdec_testing_app)
CMAKE
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O0 --coverage" \
  -DCMAKE_EXE_LINKER_FLAGS="--coverage" -DENCDEC_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target trace_window encdec >/dev/null

head -c 100000 /dev/urandom >"$work/plain.bin"

# The product sources with executed lines after one run of the command.
executed() {
  find "$build" -name '*.gcda' -delete
  rm -f "$work"/plain.bin?*
  "$@" >/dev/null
  local out
  out=$(mktemp -d "$work/gcov.XXXX")
  (cd "$out" && for d in $(find "$build" -name '*.gcda' -printf '%h\n' | sort -u); do
    gcov -p -o "$d" $(find "$d" -name '*.gcda') >/dev/null 2>&1 || true
  done)
  for f in "$out"/*.gcov; do
    s=$(head -1 "$f" | sed 's/.*Source://')
    case $s in "$src"/*) ;; *) continue ;; esac
    grep -qE '^\s+[0-9]+\*?:' "$f" && echo "${s#"$src"/}"
  done | sort -u | grep -vE '^(tests|testing)/'
}

for front in window cli; do
  if [ $front = window ]; then cmd=("$build/bin/trace_window" "$work/plain.bin")
  else cmd=("$build/bin/encdec" encrypt -a Tea -p secret "$work/plain.bin"); fi
  executed "${cmd[@]}" >"$work/$front.files"
  echo "== $front: $(wc -l <"$work/$front.files") product files with executed lines"
  grep '\.cpp$' "$work/$front.files" >"$work/$front.cpp"
  rm -f "$work"/plain.bin?*
  FILES="$work/$front.cpp" ROOT="$src" gdb -q -batch -x "$here/reentry.py" --args "${cmd[@]}" 2>&1 |
    grep -E '^(UNITS|RETURN|JOBENTRY)' | sed -E 's/^(UNITS [0-9]+).*/\1 (tests and testing included)/'
done
rm -rf "$work"
