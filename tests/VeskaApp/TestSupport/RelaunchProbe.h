#pragma once

#include <optional>

namespace veska::testkit {

// The test program doubles as the program the relaunch helper starts. Two roles, chosen by the arguments:
//   --relaunch-probe-parent DIR   holds the single-instance lock in DIR, starts the real relaunch helper, writes
//                                 "ok PID" (or "failed REASON") to DIR/parent-spawned, then exits once
//                                 DIR/parent-exit exists;
//   --after-trust-relaunch        (with VESKA_RELAUNCH_PROBE_DIR=DIR) writes to DIR/relaunched its arguments,
//                                 whether the parent was gone and whether the lock could be taken.
// Returns the exit status when the arguments name a role; none to run the tests.
std::optional<int> runRelaunchProbe(int argc, char** argv);

}  // namespace veska::testkit
