#!/usr/bin/env bash
# Fuzzes every file reader and compressed-data decoder:
#   fuzz/run.sh SECONDS [PATTERN]
# runs each target for SECONDS seconds and reports, per target, the inputs
# executed and any crash (the input that caused it is saved under
# fuzz/crashes/<target>/). With SECONDS 0 each target only runs once over its
# seed corpus and its kept inputs (fuzz/corpus/<target>/), as a regression
# check. Builds with clang into build-fuzz/. QELT_FUZZ_BUILD=DIR instead runs
# the targets the sanitizer build made in DIR (.ci/sanitize.sh), which run
# each input once and do not fuzz: for SECONDS 0 only.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_TARGET="${1:-60}"
PATTERN="${2:-.}"   # only the targets whose name matches (grep -E)
if [ -n "${QELT_FUZZ_BUILD:-}" ]; then
  BUILD="$QELT_FUZZ_BUILD"
  if [ "$SECONDS_PER_TARGET" != "0" ]; then
    echo "fuzz/run.sh: the targets in $BUILD only replay inputs; fuzzing needs the clang build (leave QELT_FUZZ_BUILD unset)"
    exit 2
  fi
  echo "==> Running the fuzz targets of $BUILD over their seeds"
else
  BUILD="$ROOT/build-fuzz"
  source "$ROOT/.ci/packages.sh"
  qelt_ensure_packages "${QELT_CLANG_PACKAGES[@]}" cmake ninja-build libopencv-core-dev \
    libopencv-imgproc-dev libtiff-dev libjpeg-dev libgif-dev
  echo "==> Building the fuzz targets with clang into $BUILD"
  mkdir -p "$BUILD"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DQELT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$BUILD/configure.log" 2>&1 || { cat "$BUILD/configure.log"; exit 1; }
fi
ninja -C "$BUILD" -j"${JOBS:-$(nproc)}" $(ninja -C "$BUILD" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p')

SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"
"$BUILD/fuzz/fuzz_make_seeds" "$ROOT/samples" "$SEEDS"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
# A lower memory limit for images read keeps each run small and fast.
export QELT_MAX_IMAGE_BYTES="${QELT_MAX_IMAGE_BYTES:-268435456}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for exe in "$BUILD"/fuzz/fuzz_read_* "$BUILD"/fuzz/fuzz_decode_*; do
  target="$(basename "$exe" | sed 's/^fuzz_//')"
  echo "$target" | grep -Eq "$PATTERN" || continue
  kept="$ROOT/fuzz/corpus/$target"
  crashes="$ROOT/fuzz/crashes/$target"
  mkdir -p "$kept" "$crashes" "$SEEDS/$target"
  log="$BUILD/$target.log"
  # Dictionaries reach headers with huge sizes, many scans and NaN samples.
  dict=()
  case "$target" in
    *jpeg*) dict=(-dict="$ROOT/fuzz/dict/jpeg.dict") ;;
    read_tiff) dict=(-dict="$ROOT/fuzz/dict/tiff.dict") ;;
    read_pnm|read_elt|read_itx|read_ps) dict=(-dict="$ROOT/fuzz/dict/text.dict") ;;
  esac
  if [ "$SECONDS_PER_TARGET" = "0" ]; then
    files=()
    for f in "$SEEDS/$target"/* "$kept"/*; do [ -f "$f" ] && files+=("$f"); done
    if [ ${#files[@]} -eq 0 ]; then
      echo "$target: no inputs"; failed=1; continue
    fi
    if "$exe" -rss_limit_mb=4096 "${files[@]}" > "$log" 2>&1; then
      echo "$target: ${#files[@]} inputs, no crash"
    else
      echo "$target: FAILED (see $log)"; tail -30 "$log"; failed=1
    fi
  else
    work="$BUILD/corpus/$target"
    mkdir -p "$work"
    if "$exe" "${dict[@]}" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=4096 -timeout=10 -max_len=32768 \
         -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$kept" "$SEEDS/$target" \
         > "$log" 2>&1; then
      runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
      echo "$target: $runs executions, no crash"
    else
      echo "$target: CRASH (input saved in $crashes; see $log)"; tail -30 "$log"; failed=1
    fi
  fi
done
exit $failed
