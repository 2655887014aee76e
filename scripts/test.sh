#!/usr/bin/env bash
# Builds and runs the whole suite three ways: a normal build (GCC), from which the packages are
# also made and tried; a build with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, which also builds the fuzz targets and runs
# each for a few seconds; and the concurrency tests under ThreadSanitizer. Stops at the first
# failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

run_suite() {
  local dir="$1" label="$2"
  shift 2
  echo "=== $label build ($dir)"
  # Our own checks stop at the first warning; a user's build without the option does not.
  cmake -S "$root" -B "$dir" -DQARN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $label tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

run_suite "$root/build" "normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The same programs again with every toolbox allocation served by the toolbox arenas, as a bundle
# whose "MemoryAllocator" is "qarn" gets them (test programs have no bundle: the variable stands in).
echo "=== normal tests on the toolbox arenas"
(cd "$root/build" && QARN_MEMORY_ALLOCATOR=qarn ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
# The packages, made from the normal build and tried as their users get them.
echo "=== packages"
"$root/scripts/check-packages.sh" "$root/build"
# clang's sanitizers catch faults GCC's miss (the vptr check, for one), and libFuzzer needs clang.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan-clang" "clang address+undefined sanitizer and fuzz" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DQARN_SANITIZE=address,undefined -DQARN_FUZZ=ON \
    -DQARN_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 CTEST_ARGS="-L concurrency" \
  run_suite "$root/build-tsan" "thread sanitizer" -DCMAKE_BUILD_TYPE=Debug \
    -DQARN_SANITIZE=thread -DQARN_BUILD_BENCHMARKS=OFF
echo "=== all suites passed"
