#!/usr/bin/env bash
# Builds the server and bridge tests with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs them with leak
# detection; the fuzz targets are made there too (see fuzz/run.sh). Clang,
# as for fuzzing: its UBSan checks more than GCC's (a pointer moved outside
# its array, for one). The windowed tests are left out: they run in the
# normal build, and Qt's own libraries are not built for the sanitizers.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=.ci/packages.sh
source "$ROOT/.ci/packages.sh"
qelt_ensure_packages "${QELT_BUILD_PACKAGES[@]}" "${QELT_CLANG_PACKAGES[@]}"
JOBS="${JOBS:-$(nproc)}"
echo "==> Sanitizer build (clang, ASan, UBSan) of the server and bridge tests"
# A build tree configured with another compiler is configured afresh.
if [ -f "$ROOT/build-asan/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$ROOT/build-asan/CMakeCache.txt"; then
  rm -rf "$ROOT/build-asan"
fi
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DQELT_SANITIZE=ON \
  -DQELT_BUILD_UI=OFF -DQELT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$ROOT/build-asan" -j"$JOBS"
echo "==> Running the server and bridge tests under the sanitizers"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure --no-tests=error -j"$JOBS"
