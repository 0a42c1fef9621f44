#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included) into
# build/ and runs every test through CTest on the offscreen platform.
# Exits non-zero when anything fails or no test ran.
# JOBS=n limits the parallel build and test jobs (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=.ci/packages.sh
source "$ROOT/.ci/packages.sh"

# imagemagick: tests compare our image files with an independent reader.
# The tests under a real X server run in Xvfb (QELT_XSERVER_TEST_PACKAGES).
qelt_ensure_packages "${QELT_BUILD_PACKAGES[@]}" "${QELT_XSERVER_TEST_PACKAGES[@]}" imagemagick

JOBS="${JOBS:-$(nproc)}"
echo "==> Configuring $ROOT/build"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
echo "==> Building (ninja -j$JOBS)"
ninja -C "$ROOT/build" -j"$JOBS"
echo "==> Running the tests"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error -j"$JOBS"
