#!/usr/bin/env bash
# Installs what is missing, builds every target with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole test suite, runs the concurrency tests again under
# ThreadSanitizer, then gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=${VESKA_JOBS:-$(nproc)}
build=${VESKA_BUILD_DIR:-build/check}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVESKA_WERROR=ON -DVESKA_SANITIZE=ON -DVESKA_BENCH=ON
cmake --build "$build" -j "$jobs"

# The suppressions name faults inside system libraries only (see the file).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$PWD/tests/sanitizers/asan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The suite runs inside a private desktop (virtual display, window manager, buses, sound server) so the
# platform tests run instead of skipping; nothing reaches the user's own session.
bash scripts/desktop-session.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 |
  tee "$build/ctest-summary.log"
total=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build/ctest-summary.log")

bash scripts/tsan.sh
bash scripts/fuzz-smoke.sh

# The suite's own tally closes the run, after the sanitizer and fuzz stages that also had to pass.
echo "tests: ${total:-0} passed, 0 failed"
