#!/usr/bin/env bash
# Builds the server and bridge tests with ASan and UBSan into build-asan/ and
# runs them with leak detection; the fuzz targets are made there too (see
# fuzz/run.sh). The windowed tests are left out: they run in
# the normal build, and Qt's own libraries are not built for the sanitizers.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
echo "==> Sanitizer build (ASan, UBSan) of the server and bridge tests"
cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DQELT_SANITIZE=ON -DQELT_BUILD_UI=OFF \
  -DQELT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$ROOT/build-asan" -j"$JOBS"
echo "==> Running the server and bridge tests under the sanitizers"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure --no-tests=error -j"$JOBS"
