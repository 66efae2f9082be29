#pragma once

#include <string>
#include <vector>

#include "VeskaUiModel/Platform/RelaunchSpawner.h"

namespace veska {

// The relaunch helper as a detached process: a child of a short-lived intermediate (so this process is left with
// no child to reap and the helper with no controlling terminal) that holds no descriptor of this process except
// a process handle on it. It waits until this process has exited, then replaces itself with this program's own
// executable (/proc/self/exe, which survives the file being replaced on disk), passing the relaunch argument.
// The new instance therefore meets neither this process's single-instance lock nor its key grabs. No shell is
// involved; the arguments go to exec as they stand. Its standard streams are the null device.
//
// Thread: any; spawn() forks, so only async-signal-safe calls run in the children.
class ProcessRelaunchSpawner final : public RelaunchSpawner {
public:
    // argv[0] of the new instance, then `arguments` (the relaunch argument by default).
    explicit ProcessRelaunchSpawner(std::string programName, std::vector<std::string> arguments = {});

    Result<Ok, std::string> spawn() override;

private:
    std::string programName_;
    std::vector<std::string> arguments_;
};

}  // namespace veska
