#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) into
# $FUZZ_BUILD_DIR (build-fuzz/) and runs one target, or all of them one
# after the other, for SECONDS each (default 30) on their seed corpus.
#
#   tools/fuzz.sh                  every target, 30 s each
#   tools/fuzz.sh bmp 600          one target for ten minutes
#
# New inputs found go to $FUZZ_BUILD_DIR/corpus/<target>; crashing inputs
# to $FUZZ_BUILD_DIR/findings/<target>/. Exits with 1 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGET=${1:-all}
SECONDS_EACH=${2:-30}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

bash tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DPOSYVALE_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD_DIR" -j "$(nproc)" --target fuzz_targets

# Every target the build made and every seed corpus: a corpus without its
# target is an error below, a target without a corpus starts from nothing.
if [ "$TARGET" = all ]; then
  targets=$( (ls fuzz/corpus; cd "$FUZZ_BUILD_DIR/bin" && ls fuzz_* | sed 's/^fuzz_//') | sort -u)
else
  targets=$TARGET
fi

# The font library keeps caches for the whole process; they are no leak.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

failed=0
for target in $targets; do
  program="$FUZZ_BUILD_DIR/bin/fuzz_$target"
  [ -x "$program" ] || { echo "no fuzz target named $target" >&2; exit 2; }
  work="$FUZZ_BUILD_DIR/corpus/$target"
  findings="$FUZZ_BUILD_DIR/findings/$target"
  mkdir -p "$work" "$findings"
  log="$FUZZ_BUILD_DIR/findings/$target.log"
  seeds=()
  if [ -d "fuzz/corpus/$target" ]; then
    seeds=("fuzz/corpus/$target")
  else
    echo "fuzz $target: no seed corpus in fuzz/corpus/$target" >&2
  fi
  # The seeds are read, new inputs are written to the work folder only.
  if "$program" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${SECONDS_EACH} s, no finding"
  else
    echo "fuzz $target: FINDING, see $log and $findings/" >&2
    grep -m 20 -E "ERROR|runtime error|property failed|SUMMARY" "$log" >&2 || tail -20 "$log" >&2
    failed=1
  fi
done
exit $failed
