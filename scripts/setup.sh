#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine.
# Idempotent: packages already present are left alone, the i386 handler is
# registered only once.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "setup: run as root" >&2; exit 1; fi; }
need_root

PKGS=(
  cmake ninja-build g++ make python3 git
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libgtest-dev googletest zlib1g-dev libdeflate-dev libcli11-dev libarchive-dev libssl-dev libicu-dev libbenchmark-dev
  liblzma-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  zip unzip p7zip-full libarchive-tools openssl osslsigncode
  wine64 xvfb imagemagick x11-utils fonts-wine
  qemu-user strace
)
PKGS_I386=(wine32:i386)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  updated=0
else
  updated=1
fi
for p in "${PKGS_I386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ "$updated" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# 32-bit user code cannot run natively on some kernels; qemu user emulation
# then runs wine32. Register the handler only where it is needed and absent.
"$(dirname "$0")/register_i386.sh" || true
