#pragma once

#include <functional>
#include <string>

#include "VeskaHub/Word/ScriptRun.h"

namespace veska {

// Runs one script program text and reports how it went. The Word insert queue reaches its runner only
// through this contract.
//
// run() returns at once. `completion` is called exactly once per call, on the main executor, after the run
// has completely ended (also when the program cannot be started); the runner keeps no reference to the caller
// beyond the completion it was given. Runs on one runner happen one after another.
class WordScriptRunning {
public:
    virtual ~WordScriptRunning() = default;

    // `killAfterSeconds`: the deadline, counted from the program's start, after which it is killed.
    virtual void run(std::string script, int killAfterSeconds, std::function<void(ScriptRun)> completion) = 0;
};

}  // namespace veska
