#!/usr/bin/env bash
# Reads what a ctest run printed (also one with --repeat until-pass:N) and ends it the way the test command
# reports: by name, the tests that passed only on a retry, the tests skipped and the tests failed, one line for
# each kind there is, then alone on the last line
#
#   tests: N passed, N failed, N skipped
#
# A test counts once, by its last attempt; a skipped test (GTEST_SKIP, a skip return code) is never a pass.
# Exits 1 when a test failed, and also when the names read do not add up to ctest's own total ("... out of N")
# or that total is missing: a log this cannot read never passes for a clean run.
#
#   scripts/ctest-tally.sh build/check/ctest-summary.log
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 ctest-output.log" >&2
  exit 2
fi

# A result line is "  3/812 Test  #17: Suite.Name ......   Passed    0.12 sec"; a retry's line has no "k/N".
# A name may hold spaces (a parameterised test's "  # GetParam() = ..."); ctest pads it with a space and at
# least three dots. The status is the first word after the dots and stars: Passed, Failed, Skipped, Timeout,
# Exception (any crash, an abort too), Not (Run).
awk '
  /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: / {
    line = $0
    sub(/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: /, "", line)
    if (!match(line, / \.\.\.+(\*\*\*| *)[A-Za-z]/)) next
    name = substr(line, 1, RSTART - 1)
    status = substr(line, RSTART + 1)
    sub(/^\.+/, "", status)
    sub(/^ *(\*\*\*)?/, "", status)
    sub(/[^A-Za-z].*/, "", status)
    # An abort reads "Subprocess aborted***Exception:", straight after the dots: a crash like any other.
    if (index(line, "***Exception")) status = "Exception"
    if (!(name in last)) {
      order[++count] = name
      first[name] = status
    }
    last[name] = status
    next
  }
  /tests passed, [0-9]+ tests failed out of [0-9]+ *$/ { total = $NF + 0; seen = 1 }
  END {
    passed = 0; failed = 0; skipped = 0
    retried = ""; skippedNames = ""; failedNames = ""
    for (i = 1; i <= count; i++) {
      name = order[i]
      if (last[name] == "Passed") {
        passed++
        if (first[name] != "Passed") retried = retried (retried == "" ? " " : ", ") name
      } else if (last[name] == "Skipped") {
        skipped++
        skippedNames = skippedNames (skippedNames == "" ? " " : ", ") name
      } else {
        failed++
        failedNames = failedNames (failedNames == "" ? " " : ", ") name " (" last[name] ")"
      }
    }
    if (retried != "") print "tests passed only on their retry:" retried
    if (skippedNames != "") print "tests skipped:" skippedNames
    if (failedNames != "") print "tests failed:" failedNames
    broken = 0
    if (!seen) {
      print "ctest printed no total: the run did not finish" > "/dev/stderr"
      broken = 1
    } else if (passed + failed + skipped != total) {
      printf "read %d test results, ctest counted %d\n", passed + failed + skipped, total > "/dev/stderr"
      broken = 1
    }
    printf "tests: %d passed, %d failed, %d skipped\n", passed, failed, skipped
    exit (failed > 0 || broken) ? 1 : 0
  }
' "$1"
