#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) into
# $FUZZ_BUILD_DIR (build-fuzz/) and runs one target, or all of them, for
# SECONDS each (default 30) on their seed corpus, $FUZZ_JOBS (1) at a time.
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
FUZZ_JOBS=${FUZZ_JOBS:-1}

bash tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DPOSYVALE_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD_DIR" -j "$(nproc)" --target fuzz_targets

# Every target the build made and every seed corpus: a corpus without its
# target is an error, a target without a corpus starts from nothing.
if [ "$TARGET" = all ]; then
  targets=$( (ls fuzz/corpus; cd "$FUZZ_BUILD_DIR/bin" && ls fuzz_* | sed 's/^fuzz_//') | sort -u)
else
  targets=$TARGET
fi
for target in $targets; do
  [ -x "$FUZZ_BUILD_DIR/bin/fuzz_$target" ] || { echo "no fuzz target named $target" >&2; exit 2; }
done

# The font library keeps caches for the whole process; they are no leak.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The targets that save files write them under the temporary folder and
# flush every save to the disk; in memory that costs nothing.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/posyvale-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

# Runs one target; prints one line, and the report after a finding.
fuzz_one() {
  local target=$1
  local work="$FUZZ_BUILD_DIR/corpus/$target" findings="$FUZZ_BUILD_DIR/findings/$target"
  local log="$FUZZ_BUILD_DIR/findings/$target.log"
  mkdir -p "$work" "$findings"
  local seeds=()
  if [ -d "fuzz/corpus/$target" ]; then
    seeds=("fuzz/corpus/$target")
  else
    echo "fuzz $target: no seed corpus in fuzz/corpus/$target" >&2
  fi
  # The seeds are read, new inputs are written to the work folder only.
  if "$FUZZ_BUILD_DIR/bin/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${SECONDS_EACH} s, no finding"
  else
    { echo "fuzz $target: FINDING, see $log and $findings/"
      grep -m 20 -E "ERROR|runtime error|property failed|SUMMARY" "$log" || tail -20 "$log"
    } >&2
    return 1
  fi
}

failed=0
running=0
for target in $targets; do
  if [ "$running" -ge "$FUZZ_JOBS" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
