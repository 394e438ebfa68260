#!/usr/bin/env bash
# Smoke test of the product stub itself (build/win32/sfxstub.exe, PE32 i686):
# "-info" shows the creation information, and an automatic-mode run unzips a
# small archive. Where the kernel cannot run 32-bit code, Wine's 32-bit half
# runs through qemu user emulation: every 32-bit process then needs about a
# minute to start, hence the long timeouts. The stub runs in a 64-bit prefix
# through WoW64 while the 64-bit driver plays the user at native speed.
# A machine that can run 32-bit code by no path skips the test, loudly,
# without failing the suite.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)

if ! how=$("$root/scripts/register_i386.sh" 2>&1); then
  echo "################################################################"
  echo "## i686 smoke test SKIPPED: $how"
  echo "## (the kernel lacks 32-bit support and qemu-i386 could not be"
  echo "##  registered with binfmt_misc; run scripts/setup.sh as root)"
  echo "################################################################"
  exit 0
fi
echo "smoke_i686: $how"
exec python3 "$root/tests/e2e/run_e2e.py" --arch win32 \
  --only info-shows-creation-info --only auto-switch-unzips-to-folder \
  --step-timeout 600000 --case-timeout 1200 "$@"
