#!/usr/bin/env bash
# Builds every configuration into build/<name>:
#   native  - the stub over our POSIX layer, tests, builder, benchmark
#   asan    - the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   win32   - the product stub, PE32 i686
#   win64   - its x86_64 twin and the Win32 test programs for Wine
#   package - the builder and the product stub alone (no tests), and cpack's
#             Debian package of them: build/package/morvek-sfx_*.deb
# Usage: scripts/build.sh [name[:target,...] ...]   (default: all four)
# A name followed by targets builds only those (native:sfxbuild).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(native asan win32 win64)

for request in "${configs[@]}"; do
  c=${request%%:*}
  targets=()
  if [ "$request" != "$c" ]; then
    IFS=, read -r -a names <<<"${request#*:}"
    for t in "${names[@]}"; do targets+=(--target "$t"); done
  fi
  dir="$root/build/$c"
  case "$c" in
    native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan)   args=(-DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON) ;;
    fuzz)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    win32)  args=(-DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake") ;;
    win64)  args=(-DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake") ;;
    package) args=(-DCMAKE_BUILD_TYPE=Release -DSFX_PACKAGE_ONLY=ON) ;;
    *) echo "build.sh: unknown configuration $c" >&2; exit 2 ;;
  esac
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
  fi
  echo "== build $request"
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
  if [ "$c" = package ] && [ ${#targets[@]} -eq 0 ]; then
    (cd "$dir" && cpack)
  fi
done
