#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included) into
# build/ and runs every test through CTest on the offscreen platform (those
# that need an X server under xvfb-run).
# Exits non-zero when anything fails or no test ran.
# JOBS=n limits the parallel build and test jobs (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=.ci/packages.sh
source "$ROOT/.ci/packages.sh"

# imagemagick: tests compare our image files with an independent reader.
# xvfb, libxtst-dev: the window tests that need a real X server run under
# xvfb-run with input through XTest.
qelt_ensure_packages "${QELT_BUILD_PACKAGES[@]}" imagemagick xvfb libxtst-dev

JOBS="${JOBS:-$(nproc)}"
echo "==> Configuring $ROOT/build"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
echo "==> Building (ninja -j$JOBS)"
ninja -C "$ROOT/build" -j"$JOBS"
echo "==> Running the tests"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error -j"$JOBS"
