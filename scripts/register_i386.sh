#!/usr/bin/env bash
# Makes 32-bit i386 ELF programs (wine32) runnable: natively where the kernel
# can, otherwise through qemu user emulation registered with binfmt_misc.
# Prints one line saying which path is in use; exits 1 when neither works.
set -u
probe() { [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; }
if probe; then echo "i386: runs"; exit 0; fi
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386-sfx ] && [ -x /usr/bin/qemu-i386 ] && [ -w /proc/sys/fs/binfmt_misc/register ]; then
  # ELF32, little-endian, version 1, e_type 2 or 3 (executable or shared object), e_machine 3.
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfc\xff\xff\xff'
  echo ":qemu-i386-sfx:M::${magic}:${mask}:/usr/bin/qemu-i386:F" > /proc/sys/fs/binfmt_misc/register 2>/dev/null || true
fi
if probe; then echo "i386: runs through qemu user emulation"; exit 0; fi
echo "i386: cannot run 32-bit programs here (no native support, qemu handler not registrable)"
exit 1
