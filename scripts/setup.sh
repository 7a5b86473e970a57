#!/usr/bin/env bash
# Installs the Debian packages encdec needs to build, test and benchmark, and
# the Node test oracles (typage, noble's ML-KEM) into tests/oracles.
# Idempotent: when everything is present it only checks and returns.
# libuchardet-dev: the content judge asks uchardet which encoding a decrypted
# text is in, for the codes it has no rule of its own for.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  libssl-dev openssl
  libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev nlohmann-json3-dev
  valgrind
  zlib1g-dev age openssh-client python3-bcrypt
  libmagic-dev libmagic-mgc libzstd-dev
  libuchardet-dev
  libbsd-dev
  bindfs fuse3
  clang libclang-rt-14-dev clang-format
  xvfb xauth openbox xdotool fonts-dejavu-core
  at-spi2-core python3-pyatspi dbus-daemon
  time
  dpkg-dev zstd file lintian desktop-file-utils appstream librsvg2-bin shared-mime-info
  man-db bash-completion zsh fish
)
# The Node oracles need node and npm; a machine without them gets Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

install_node_oracles() {
  local oracles="$root/tests/oracles"
  if [ -f "$oracles/node_modules/.package-lock.json" ] &&
    [ "$oracles/node_modules/.package-lock.json" -nt "$oracles/package-lock.json" ]; then
    return 0
  fi
  echo "setup: installing the Node test oracles into tests/oracles"
  (cd "$oracles" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_node_oracles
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
install_node_oracles
