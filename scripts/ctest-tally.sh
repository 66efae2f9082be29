#!/usr/bin/env bash
# Reads what a ctest run printed (also one with --repeat until-pass:N) and ends it the way the test command
# reports: by name, the tests that passed only on a retry, the tests skipped and the tests failed, one line for
# each kind there is, then alone on the last line
#
#   tests: N passed, N failed, N skipped
#
# A test counts once, by its last attempt; a skipped test (GTEST_SKIP, a skip return code) is never a pass.
# A GoogleTest program runs as one CTest entry per suite (scripts/gtest-batch.py): given the folder of the
# batches' results, the tally counts and names their cases one by one instead of the entries. An entry that
# passed while its results name a case that did not, or one that ran no case, breaks the tally.
# Exits 1 when a test failed, and also when the entries read do not add up to ctest's own total ("... out of
# N") or that total is missing: a log this cannot read never passes for a clean run.
#
#   scripts/ctest-tally.sh build/check/ctest-summary.log build/check/test-results
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: $0 ctest-output.log [results-folder]" >&2
  exit 2
fi
exec /usr/bin/python3 "$(dirname "$0")/lib/ctest_tally.py" "$@"
