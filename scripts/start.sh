#!/usr/bin/env bash
# Sets up a Debian machine, builds encdec and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec build/bin/encdec-gui "$@"
