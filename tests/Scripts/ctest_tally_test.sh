#!/usr/bin/env bash
# The test command's tally (scripts/ctest-tally.sh) read against what a real ctest prints, run the way the test
# command runs it (in parallel, one retry): parameterised names, a test passing on its retry, skips of both
# kinds, a failure, a crash, an abort, a timeout, and a log cut short. Each case checks every line the tally
# prints and its exit status.
#
#   tests/Scripts/ctest_tally_test.sh scripts/ctest-tally.sh
set -euo pipefail

tally=$(realpath "$1")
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
  local output status=0
  output=$(bash "$tally" "$work/log" 2>/dev/null) || status=$?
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

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
