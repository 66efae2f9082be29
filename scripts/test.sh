#!/usr/bin/env bash
# Installs what is missing, checks every C++ file's layout against .clang-format, builds every target with
# warnings as errors under AddressSanitizer and UndefinedBehaviorSanitizer (optimised at -O1, unity build, no
# benchmarks), runs the whole test suite, runs the concurrency tests again under ThreadSanitizer, then gives
# each fuzz target a short run.
# Each stage is one line at the bottom and reports its time. A test that needs services (a desktop, the stand-in
# service) starts its own, so the suite runs from a bare shell.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VESKA_JOBS:-$(nproc)}
# Most tests wait more than they compute (speech played in real time, timers, a desktop's answer): on all eight
# cores the suite keeps under three of them busy. On a small machine it runs at least six at a time.
test_jobs=$((jobs < 6 ? 6 : jobs))
build=${VESKA_BUILD_DIR:-build/check}

# Runs one stage and says how long it took.
stage() {
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "stage $name: $((SECONDS - started)) s"
}

# Sixteen files to a unity unit instead of CMake's eight: each unit parses GoogleTest, the JSON library and
# Asio once and emits their shared templates once, so the tests compile about a tenth cheaper in all.
sanitizer_build() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVESKA_WERROR=ON -DVESKA_SANITIZE=ON -DVESKA_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
  cmake --build "$build" -j "$jobs"
}

# Every GoogleTest suite is one CTest entry run in one process (scripts/gtest-batch.py), and every test that
# needs a desktop (virtual display, window manager, buses, sound server) starts a private one of its own
# (scripts/desktop-session.sh), so tests run side by side and nothing reaches the user's own session. The
# suppressions name faults inside system libraries only (see the file). A failed test gets one more run (a
# batch runs again only its cases that failed: the run id tells the batch that it is a retry); a test that fails
# twice still fails the stage, and one that passed only on its retry is named in the closing tally. A failed
# suite ends the run with that tally at once.
results="$build/test-results"
sanitizer_tests() {
  local status=0
  rm -rf "$results"
  # One desktop scenario at once for every two jobs (see veska_desktop_scenario in cmake/VeskaTesting.cmake).
  # CTest reads the file from inside the build folder: its path must not be relative.
  local spec
  spec=$(cd "$build" && pwd)/test-resources.json
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"scenarios": [{"id": "0", "slots": %d}]}]}\n' \
    $((test_jobs / 2)) >"$spec"
  VESKA_TEST_RUN_ID="run-$$-$(date +%s)" \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$PWD/tests/sanitizers/asan.supp} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 300 --repeat until-pass:2 \
      --resource-spec-file "$spec" |
    tee "$build/ctest-summary.log" || status=$?
  if ((status != 0)); then
    bash scripts/ctest-tally.sh "$build/ctest-summary.log" "$results" || true
    return "$status"
  fi
}


stage setup bash scripts/setup-debian.sh
# The layout is checked before anything builds: it takes seconds and names every file that strays.
stage format bash scripts/check-format.sh
stage build sanitizer_build
# The suite runs alone: with the ThreadSanitizer and fuzz builds beside it, even at the lowest priority, the
# desktop scenarios lost finals (a take's text landed one time short, a paste into Chromium never came), on two
# cores and on eight alike. The next stages build what they need.
stage tests sanitizer_tests
stage tsan bash scripts/tsan.sh
stage fuzz bash scripts/fuzz-smoke.sh

# The suite's own tally closes the run, after the sanitizer and fuzz stages that also had to pass: the tests
# that passed only on their retry and the skipped ones (those that need root, when the run is not root) by name,
# then "tests: N passed, N failed, N skipped" alone on the last line. It fails the run when it cannot account for
# every test ctest counted.
bash scripts/ctest-tally.sh "$build/ctest-summary.log" "$results"
