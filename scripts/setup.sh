#!/usr/bin/env bash
# Installs the Debian packages encdec needs to build, test and benchmark.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  libssl-dev openssl
  libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev
  zlib1g-dev age
  libmagic-dev libmagic-mgc libzstd-dev
  libbsd-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool fonts-dejavu-core
  time
  dpkg-dev zstd file lintian desktop-file-utils appstream librsvg2-bin shared-mime-info
  man-db bash-completion zsh fish
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    echo "setup: run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
