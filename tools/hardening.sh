#!/usr/bin/env bash
# The hardening stage of continuous integration, run after tools/test.sh:
#  1. the tests that need no display (unit, server, hostile-peer and the
#     viewer's command text) once more, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer into $ASAN_BUILD_DIR (build-asan/);
#  2. every fuzz target for $FUZZ_SECONDS (30) seconds on its seed corpus
#     (tools/fuzz.sh), as many at a time as there are processors.
# Any sanitizer report, in a test or in a program a test started, or any
# fuzz finding fails the stage. Both steps run even when the first fails.
set -euo pipefail
cd "$(dirname "$0")/.."

ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

bash tools/install-deps.sh --tests

# -O1 keeps the instrumented build quick to compile and the tests quick to
# run; only the test programs and what they start are built.
cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSYVALE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$ASAN_BUILD_DIR" -j "$(nproc)" --target headless_tests

# Every report goes to a file of its own in the reports folder, also those
# of the server programs the tests start and stop: a report there does not
# always make a test fail. Undefined behaviour stops the program like a
# memory error does (the build also says so with -fno-sanitize-recover).
reports="$ASAN_BUILD_DIR/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
report_path="$PWD/$reports/report"
export ASAN_OPTIONS="log_path=$report_path:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="log_path=$report_path:halt_on_error=1:print_stacktrace=1"
# The font library keeps caches for the whole process; they are no leak.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"

status=0
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
if ! XDG_RUNTIME_DIR="$runtime_dir" ctest --test-dir "$ASAN_BUILD_DIR" -L headless \
    --output-on-failure -j "$(nproc)" --timeout 300; then
  status=1
fi
for report in "$report_path".*; do
  [ -s "$report" ] || continue
  echo "sanitizer report $report:" >&2
  cat "$report" >&2
  status=1
done

FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)} bash tools/fuzz.sh all "$FUZZ_SECONDS" || status=1
exit $status
