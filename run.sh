#!/usr/bin/env bash
# Installs what is missing, builds Qeltbench into build/ and starts it.
# QeltbenchHOME defaults to this repository's home/ folder.
# JOBS=n limits the parallel build jobs (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=.ci/packages.sh
source "$ROOT/.ci/packages.sh"

qelt_ensure_packages "${QELT_BUILD_PACKAGES[@]}"

JOBS="${JOBS:-$(nproc)}"
echo "==> Configuring $ROOT/build"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
echo "==> Building qeltbench (ninja -j$JOBS)"
ninja -C "$ROOT/build" -j"$JOBS" qeltbench

export QeltbenchHOME="${QeltbenchHOME:-$ROOT/home}"
echo "==> Starting qeltbench (QeltbenchHOME=$QeltbenchHOME)"
exec "$ROOT/build/app/qeltbench" "$@"
