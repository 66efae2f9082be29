#!/usr/bin/env bash
# The test command's tally (scripts/ctest-tally.sh) read against what a real ctest prints, run the way the test
# command runs it (in parallel, one retry): parameterised names, a test passing on its retry, skips of both
# kinds, a failure, a crash, an abort, a timeout, and a log cut short. Each case checks every line the tally
# prints and its exit status.
#
#   tests/Scripts/ctest_tally_test.sh scripts/ctest-tally.sh
set -euo pipefail

tally=$(realpath "$1")
repo=$(realpath "$(dirname "$tally")/..")
work=$(mktemp -d /tmp/veska-tally.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# A project of stand-in tests, one per outcome; "flaky" fails its first run and passes its second.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(tally NONE)
enable_testing()
set(marks ${CMAKE_BINARY_DIR}/marks)
add_test(NAME Suite.Passes COMMAND sh -c "echo '[       OK ] Suite.Passes'")
# A parameterised GoogleTest name as the discovery registers it: spaces, quotes, dots and all.
add_test(NAME [=[Peers/Suite.Echo/NodeWs  # GetParam() = "node-ws" ...]=] COMMAND sh -c "exit 0")
add_test(NAME [=[Peers/Suite.Echo/Python  # GetParam() = "python"]=] COMMAND sh -c "exit 1")
add_test(NAME Suite.Flaky COMMAND sh -c "if [ -e '${marks}/flaky' ]; then exit 0; fi; touch '${marks}/flaky'; exit 1")
add_test(NAME Suite.SkipsLikeGoogleTest COMMAND sh -c "echo '[  SKIPPED ] Suite.SkipsLikeGoogleTest (0 ms)'")
set_tests_properties(Suite.SkipsLikeGoogleTest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Script.skips COMMAND sh -c "exit 77")
set_tests_properties(Script.skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.Fails COMMAND sh -c "echo 'Expected equality'; exit 1")
add_test(NAME Suite.Crashes COMMAND sh -c "kill -SEGV \$\$")
# An abort (a sanitizer's report ends so) prints its status straight after the dots, with no space.
add_test(NAME Suite.Aborts COMMAND sh -c "kill -ABRT \$\$")
add_test(NAME Suite.Hangs COMMAND sleep 30)
set_tests_properties(Suite.Hangs PROPERTIES TIMEOUT 1)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null

# Runs the tests matching <regex> from a fresh start, then the tally on the log (cut to <bytes> when given).
run_case() {
  local name=$1 regex=$2 expected_status=$3 expected=$4 bytes=${5:-}
  rm -rf "$work/build/marks"
  mkdir -p "$work/build/marks"
  ctest --test-dir "$work/build" --output-on-failure -j 4 --timeout 300 --repeat until-pass:2 -R "$regex" \
    >"$work/log" 2>&1 || true
  if [[ -n $bytes ]]; then
    head -c "$bytes" "$work/log" >"$work/cut" && mv "$work/cut" "$work/log"
  fi
  check_tally "$name" "$expected_status" "$expected"
}

# Runs the tally on $work/log (with the results folder, when given) and compares what it prints and its status.
check_tally() {
  local name=$1 expected_status=$2 expected=$3 results=${4:-}
  local output status=0
  output=$(bash "$tally" "$work/log" ${results:+"$results"} 2>/dev/null) || status=$?
  # Names within a line come in the order ctest finished them: compare them sorted.
  local sorted
  sorted=$(while IFS= read -r line; do
    local head=${line%%:*} rest=${line#*:}
    if [[ $head == tests ]]; then
      echo "$line"
    else
      echo "$head: $(sed 's/^ //; s/, /\n/g' <<<"$rest" | sort | paste -sd, - | sed 's/,/, /g')"
    fi
  done <<<"$output")
  if [[ $sorted != "$expected" || $status != "$expected_status" ]]; then
    echo "FAIL $name: status $status (expected $expected_status)"
    echo "--- got"
    echo "$output"
    echo "--- expected"
    echo "$expected"
    echo "--- ctest printed"
    cat "$work/log"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

run_case "all pass" '^Suite\.Passes$' 0 \
  'tests: 1 passed, 0 failed, 0 skipped'
run_case "names with spaces, quotes and dots are read whole" '^Peers/' 1 \
  'tests failed: Peers/Suite.Echo/Python  # GetParam() = "python" (Failed)
tests: 1 passed, 1 failed, 0 skipped'
run_case "a pass on the retry is named, and counts as a pass" '^Suite\.(Passes|Flaky)$' 0 \
  'tests passed only on their retry: Suite.Flaky
tests: 2 passed, 0 failed, 0 skipped'
run_case "skips are named and never counted as passes" '^(Suite\.Passes|Suite\.SkipsLikeGoogleTest|Script\.skips)$' 0 \
  'tests skipped: Script.skips, Suite.SkipsLikeGoogleTest
tests: 1 passed, 0 failed, 2 skipped'
run_case "a failure, a crash, an abort and a timeout fail the run by name" '^Suite\.(Passes|Fails|Crashes|Aborts|Hangs)$' 1 \
  'tests failed: Suite.Aborts (Exception), Suite.Crashes (Exception), Suite.Fails (Failed), Suite.Hangs (Timeout)
tests: 1 passed, 4 failed, 0 skipped'
run_case "everything at once" '.' 1 \
  'tests passed only on their retry: Suite.Flaky
tests skipped: Script.skips, Suite.SkipsLikeGoogleTest
tests failed: Peers/Suite.Echo/Python  # GetParam() = "python" (Failed), Suite.Aborts (Exception), Suite.Crashes (Exception), Suite.Fails (Failed), Suite.Hangs (Timeout)
tests: 3 passed, 5 failed, 2 skipped'
# Without ctest's closing total the log may be missing any number of results: never a clean run.
run_case "a log cut short is never a clean run" '^Suite\.Passes$' 1 \
  'tests: 1 passed, 0 failed, 0 skipped' 200

# GoogleTest programs run as one entry per suite (scripts/gtest-batch.py): the tally names their cases, read from
# the batches' results. A real GoogleTest program with a case of each outcome, registered the way the modules'
# tests are; "Batch.Flaky" fails its first run only, "Batch.Passes" counts its runs, "Batch.Crashes" aborts the
# process before the cases after it, and "Hang.Forever" outlasts the batch's limit for one case.
mkdir -p "$work/batches"
cat >"$work/batches/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(batches CXX)
enable_testing()
list(APPEND CMAKE_MODULE_PATH [==[$repo/cmake]==])
include(VeskaGTestBatches)
find_package(GTest REQUIRED)
add_executable(cases cases.cpp)
target_link_libraries(cases PRIVATE GTest::gtest GTest::gtest_main)
veska_gtest_batches(cases PREFIX Cases RESULTS \${CMAKE_BINARY_DIR}/results EXCLUDE_SUITES "*ChildProcess"
  CASE_TIMEOUT 3)
CMAKE
cat >"$work/batches/cases.cpp" <<'CPP'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {
std::string mark(const char* name) { return std::string(std::getenv("MARKS")) + "/" + name; }
}  // namespace

TEST(Batch, Passes) { std::ofstream(mark("passes"), std::ios::app) << "ran\n"; }
TEST(Batch, Fails) { EXPECT_EQ(1, 2); }
TEST(Batch, Crashes) { std::abort(); }
TEST(Batch, RunsAfterTheCrash) { SUCCEED(); }
TEST(Batch, Flaky) {
    const bool again = std::filesystem::exists(mark("flaky"));
    std::ofstream(mark("flaky")) << "seen";
    EXPECT_TRUE(again);
}
TEST(Batch, Skips) { GTEST_SKIP() << "not here"; }
// A batch that needs no desktop sees none, and private folders instead of the user's.
TEST(Batch, SeesNoDesktop) {
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    EXPECT_NE(std::string(std::getenv("HOME")), std::string(std::getenv("REAL_HOME")));
}

class Value : public ::testing::TestWithParam<int> {};
TEST_P(Value, Echo) { EXPECT_NE(GetParam(), 2); }
INSTANTIATE_TEST_SUITE_P(Params, Value, ::testing::Values(1, 2));

TEST(Hang, Forever) { std::this_thread::sleep_for(std::chrono::seconds(60)); }
TEST(Hang, RunsAfterTheHang) { SUCCEED(); }

TEST(HelperChildProcess, IsNoTest) { FAIL() << "a helper entry must not run as a test"; }
CPP
cmake -S "$work/batches" -B "$work/batches-build" -G Ninja >/dev/null
cmake --build "$work/batches-build" >/dev/null

# Runs the batches matching <regex> as the test command does (one retry, a run id), then the tally with the
# results folder.
run_batches() {
  local name=$1 regex=$2 expected_status=$3 expected=$4
  rm -rf "$work/batches-build/marks" "$work/batches-build/results"
  mkdir -p "$work/batches-build/marks"
  MARKS=$work/batches-build/marks REAL_HOME=$HOME VESKA_TEST_RUN_ID=run-$RANDOM DISPLAY=:99 \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    ctest --test-dir "$work/batches-build" --output-on-failure -j 4 --timeout 300 --repeat until-pass:2 \
    -R "$regex" >"$work/log" 2>&1 || true
  check_tally "$name" "$expected_status" "$expected" "$work/batches-build/results"
}

run_batches "a batch names each case: failure, crash, retry, skip, parameters" '^Cases/(Batch|Params/Value)$' 1 \
  'tests passed only on their retry: Batch.Flaky
tests skipped: Batch.Skips
tests failed: Batch.Crashes (Exception), Batch.Fails (Failed), Params/Value.Echo/1 (Failed)
tests: 5 passed, 3 failed, 1 skipped'
# The retry ran only what had not passed: the passing case ran once.
if [[ $(wc -l <"$work/batches-build/marks/passes") != 1 ]]; then
  echo "FAIL the batch's retry ran a case that had passed: $(wc -l <"$work/batches-build/marks/passes") runs"
  failures=$((failures + 1))
fi
run_batches "a hung case is stopped and named, and the batch goes on" '^Cases/Hang$' 1 \
  'tests failed: Hang.Forever (Timeout)
tests: 1 passed, 1 failed, 0 skipped'
run_batches "helper suites get no entry" 'ChildProcess' 1 \
  'tests: 0 passed, 0 failed, 0 skipped'
# A batch whose results say a case failed while CTest saw the entry pass is never a clean run.
run_batches "a failed parameter row" '^Cases/Params/Value$' 1 \
  'tests failed: Params/Value.Echo/1 (Failed)
tests: 1 passed, 1 failed, 0 skipped'
sed -i 's/\*\*\*Failed/   Passed/' "$work/log"
check_tally "an entry that passed against its failed cases breaks the tally" 1 \
  'tests failed: Params/Value.Echo/1 (Failed)
tests: 1 passed, 1 failed, 0 skipped' "$work/batches-build/results"
# The batch takes its cases from the list written when CTest found the entries: a listed case the program does
# not run fails by name instead of passing unseen.
echo "Params/Value.Echo/7" >>"$work/batches-build/cases_batches_tests.cmake.cases/Params__Value.txt"
run_batches "a listed case the program lacks fails" '^Cases/Params/Value$' 1 \
  'tests failed: Params/Value.Echo/1 (Failed), Params/Value.Echo/7 (Exception)
tests: 1 passed, 2 failed, 0 skipped'

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
