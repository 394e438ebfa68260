#!/usr/bin/env bash
# Shows the self-extractor at work: installs what is missing (as root),
# builds only what it runs (the builder, the stub and its x86_64 twin, the
# test driver), installs the builder (on the PATH as root, else under
# build/demo/install), makes a self-extractor of the folder samples/readme
# with one command, runs it under Wine on a virtual display in automatic mode
# into a temporary folder and lists what it unzipped.
#   scripts/demo.sh [--i686]
# The image made from the product stub (PE32 i686) is build/demo/readme.exe.
# By default the demo runs its x86_64 twin (same sources), because where the
# kernel lacks 32-bit support Wine's 32-bit half runs under qemu and needs a
# minute or more per process; --i686 runs the product image itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
run_product=0
[ "${1:-}" = "--i686" ] && run_product=1

if [ "$(id -u)" -eq 0 ]; then
  scripts/setup.sh
fi
scripts/build.sh native:sfxbuild win32:sfxstub win64:sfxstub,driver

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo"
# The builder goes beside the product stub, where it finds it by itself.
if [ "$(id -u)" -eq 0 ]; then
  cmake --install build/native >/dev/null
else
  cmake --install build/native --prefix "$demo/install" >/dev/null
  export PATH="$demo/install/bin:$PATH"
fi
echo "$(command -v sfxbuild): $(sfxbuild --version | tail -1)"
info="Demo self-extractor made $(date '+%Y-%m-%d %H:%M') from samples/readme"
sfxbuild --info "$info" samples/readme "$demo/readme.exe"
sfxbuild --info "$info" --stub build/win64/sfxstub.exe samples/readme "$demo/readme64.exe"
echo "made $demo/readme.exe ($(stat -c %s "$demo/readme.exe") bytes; stub $(stat -c %s build/win32/sfxstub.exe) bytes)"

image=$demo/readme64.exe
steps_timeout=30000
if [ $run_product -eq 1 ]; then
  image=$demo/readme.exe
  steps_timeout=900000
  scripts/register_i386.sh
fi

# shellcheck source=wine_env.sh
source scripts/wine_env.sh
echo "starting Wine (the first run boots a prefix, which takes a few minutes)"
wine_env_start "$demo/wine" win64
trap 'wine_env_stop; rm -rf "$demo/wine"' EXIT
out=$(mktemp -d /tmp/readme-unzipped.XXXXXX)
winpath() { echo "Z:${1//\//\\}"; }
echo "running $(basename "$image") -AUTO $(winpath "$out")"
# The driver fails on any message box: in automatic mode a clean run shows none.
wine_run build/win64/tests/e2e/driver.exe -t "$steps_timeout" \
  -e "start \"$(winpath "$image")\" -AUTO \"$(winpath "$out")\"" -e "expect-exit 0"
echo
echo "unzipped into $out:"
(cd "$out" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM  %8s  %P\n' | sort -k4)
if diff -r samples/readme "$out" >/dev/null; then
  echo "identical to samples/readme"
else
  echo "DIFFERENT from samples/readme:"
  diff -r samples/readme "$out" || true
  exit 1
fi
