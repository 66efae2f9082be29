#pragma once

#include <string>

#include "VeskaCore/Support/Result.h"

namespace veska {

// Starts the one helper that brings the program back after this process has exited: it outlives this process,
// waits for its end, then starts the program anew with the relaunch argument. Nothing of it is handed back.
//
// Thread: GUI thread. spawn() returns once the helper runs (success) or could not be started (the reason, for
// the log); it never waits for this process to end.
class RelaunchSpawner {
public:
    virtual ~RelaunchSpawner() = default;
    virtual Result<Ok, std::string> spawn() = 0;
};

}  // namespace veska
