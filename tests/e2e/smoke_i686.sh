#!/usr/bin/env bash
# End-to-end cases run on the product stub itself (build/win32/sfxstub.exe,
# PE32 i686): the creation information, automatic-mode unzips, a password
# typed into the prompt (traditional and AES-256), a three-disk spanned set
# with its disk swaps, an archive of LZMA entries made by 7-Zip, an abort
# during a run, a hostile name refused, a bad CRC, an installer that runs a
# program from its temporary folder, and a silent installer run with a log. They share one
# prefix (the 64-bit one of the other end-to-end tests, whose booted template
# they reuse); the stub runs in it through WoW64 while the 64-bit driver plays
# the user at native speed. Where the kernel cannot run 32-bit code, Wine's
# 32-bit half runs through qemu user emulation: every 32-bit process then
# needs about a minute to start, hence the long timeouts.
# A machine that can run 32-bit code by no path skips the cases, loudly,
# except under the project's test command (SFX_REQUIRE_TOOLS=1), whose setup
# makes 32-bit code runnable: there that is a failure.
#   tests/e2e/smoke_i686.sh [run_e2e.py options...]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)

CASES=(
  info-shows-creation-info
  auto-switch-unzips-to-folder
  password-typed-into-prompt
  password-aes-typed-into-prompt
  span-zip-set
  lzma-7z-archive
  dialog-abort-yes-ends
  hostile-dotdot-name
  hostile-bad-crc
  installer-temp-runs-program
  installer-silent-log-exit-3010
)

if ! how=$("$root/scripts/register_i386.sh" 2>&1); then
  echo "################################################################"
  echo "## i686 end-to-end cases SKIPPED: $how"
  echo "## (the kernel lacks 32-bit support and qemu-i386 could not be"
  echo "##  registered with binfmt_misc; run scripts/setup.sh as root)"
  echo "################################################################"
  [ "${SFX_REQUIRE_TOOLS:-}" = 1 ] && { echo "smoke_i686: required here (SFX_REQUIRE_TOOLS=1): FAIL"; exit 1; }
  exit 0
fi
echo "smoke_i686: $how"
only=()
for name in "${CASES[@]}"; do only+=(--only "$name"); done
# A case renamed or gone must not shrink the list unnoticed.
listed=$(python3 "$root/tests/e2e/run_e2e.py" --list "${only[@]}" | wc -l)
if [ "$listed" -ne "${#CASES[@]}" ]; then
  echo "smoke_i686: the names pick $listed cases, not ${#CASES[@]}: FAIL"
  exit 1
fi
started=$SECONDS
python3 "$root/tests/e2e/run_e2e.py" --arch win32 "${only[@]}" \
  --step-timeout 600000 --case-timeout 1200 "$@"
status=$?
echo "smoke_i686: ${#CASES[@]} cases on the i686 stub in $((SECONDS - started)) s"
exit $status
