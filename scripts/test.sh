#!/usr/bin/env bash
# The project's test command. Installs what is missing (as root), builds every
# configuration, then runs in turn: the native tests (build/native and, with
# AddressSanitizer and UndefinedBehaviorSanitizer, build/asan), a bounded run
# of every fuzz target, the end-to-end tests under Wine and a set of them run
# on the i686 product stub. Prints how long each stage took and a summary;
# exits nonzero when anything failed.
#   scripts/test.sh [--quick]    (--quick: no fuzzing, no i686 stage)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# The setup installs every tool the tests use (archivers, 32-bit Wine under
# qemu): a test that would leave itself out for want of one fails instead.
export SFX_REQUIRE_TOOLS=1

summary=()
failed=0
stage() {
  local name=$1 started=$SECONDS
  shift
  echo
  echo "======== $name"
  local result=PASS
  "$@" || { result=FAIL; failed=1; }
  echo "======== $name: $result in $((SECONDS - started)) s"
  summary+=("$result  $name ($((SECONDS - started)) s)")
}

setup_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh
    return
  fi
  local tool
  for tool in cmake ninja x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ clang++ Xvfb unzip; do
    command -v "$tool" >/dev/null || { echo "test: $tool missing; run scripts/setup.sh as root"; return 1; }
  done
  [ -x /usr/lib/wine/wine64 ] || { echo "test: wine64 missing; run scripts/setup.sh as root"; return 1; }
}

native_tests() { ctest --test-dir "build/$1" -LE e2e -j 2 --output-on-failure; }

fuzz_targets() { ls fuzz/*.cpp >/dev/null 2>&1; }

run_fuzzers() {
  scripts/build.sh fuzz || return 1
  local source name binary corpus status=0
  # Seeds made now from archives that real tools write (no stored blobs).
  [ -f fuzz/make_seeds.py ] && python3 fuzz/make_seeds.py build/fuzz/corpus
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    binary=build/fuzz/fuzz_$name
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    # Seeds kept beside the target, if any, start the corpus.
    [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null
    echo "-- $name: ${FUZZ_SECONDS} s"
    if ! "$binary" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$corpus" 2>build/fuzz/$name.log; then
      tail -40 "build/fuzz/$name.log"
      status=1
    else
      grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build/fuzz/$name.log" || true
    fi
  done
  return $status
}

stage "setup" setup_if_needed
stage "build (native, asan, win32, win64)" scripts/build.sh
if [ $failed -ne 0 ]; then
  printf '%s\n' "" "======== summary" "${summary[@]}"
  exit 1
fi
stage "native tests" native_tests native
stage "native tests with ASan and UBSan" native_tests asan
if [ $quick -eq 0 ] && fuzz_targets; then
  stage "fuzzing (${FUZZ_SECONDS} s per target)" run_fuzzers
fi
# 32-bit code made runnable first, so that the prefix booted for the
# end-to-end tests is the one the i686 stage reuses.
[ $quick -eq 0 ] && { scripts/register_i386.sh || true; }
stage "end-to-end tests under Wine" python3 tests/e2e/run_e2e.py
if [ $quick -eq 0 ]; then
  stage "end-to-end cases on the i686 product stub" tests/e2e/smoke_i686.sh
fi

echo
echo "======== summary"
printf '%s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
  echo "FAILED"
  exit 1
fi
echo "all passed"
