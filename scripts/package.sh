#!/usr/bin/env bash
# Builds the Debian package encdec_<version>_<arch>.deb into the folder given
# (by default the top of the source tree): a Release build of the programs
# alone, in build-package/, with Debian's hardening flags, packed by CPack.
# Install it with: sudo apt install ./encdec_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-.}")
scripts/setup.sh

# Debian's own compiler and linker flags (stack protector, fortified calls,
# read-only relocations, immediate binding), as a Debian build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DENCDEC_TESTS=OFF -DENCDEC_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-package -j"$(nproc)"
cpack --config build-package/CPackConfig.cmake -B build-package/cpack
mkdir -p "$out"
for deb in build-package/cpack/encdec_*.deb; do
  mv -f "$deb" "$out/"
  echo "package.sh: built $out/$(basename "$deb")"
done
