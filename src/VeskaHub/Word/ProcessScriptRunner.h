#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaHub/Word/WordScriptRunning.h"

namespace veska {

// Runs script programs as child processes: the program (with its fixed arguments) gets the script on its
// standard input, never in its arguments; standard output and standard error are collected together, so a
// program writing much to either cannot stall. Runs happen one after another on the runner's own thread.
//
// Each child leads its own process group. At the deadline the whole group is killed (SIGKILL), and the reads
// end with it, so neither a program that ignores SIGTERM nor a grandchild that keeps the pipes open can hold
// the runner past its deadline. The child is reaped only after the kill was decided, so a kill can never
// reach a reused process id.
//
// Memory is bounded whatever a program writes: each stream keeps its first keptHeadBytes and its last
// keptTailBytes, and the bytes between are read and dropped (counted in the result's *Dropped fields). The
// replies need only those ends: the PRE line a script writes first, the reply line it writes last, and the
// error number the tool writes when the script ends. A stream of up to both sizes together is kept whole.
//
// Thread: run() may be called from any thread; completions are posted to the main executor given at
// construction. Destroying the runner kills a running program at once, drops the runs still waiting, and
// calls neither's completion; it returns once the runner's thread has ended.
class ProcessScriptRunner final : public WordScriptRunning {
public:
    // `program` and `arguments`: what to start for each run, found without a search of PATH.
    ProcessScriptRunner(std::string program, std::vector<std::string> arguments, asio::any_io_executor mainExecutor);
    ~ProcessScriptRunner() override;
    ProcessScriptRunner(const ProcessScriptRunner&) = delete;
    ProcessScriptRunner& operator=(const ProcessScriptRunner&) = delete;

    void run(std::string script, int killAfterSeconds, std::function<void(ScriptRun)> completion) override;

    static constexpr std::size_t keptHeadBytes = std::size_t{8} << 20;
    static constexpr std::size_t keptTailBytes = std::size_t{8} << 20;

    // One complete run on the calling thread. Ends early, killing the group, once `stop` turns true.
    static ScriptRun runBlocking(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& script, int killAfterSeconds, const std::atomic<bool>& stop);

private:
    struct Job {
        std::string script;
        int killAfterSeconds = 0;
        std::function<void(ScriptRun)> completion;
    };

    void work();

    const std::string program_;
    const std::vector<std::string> arguments_;
    asio::any_io_executor mainExecutor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The script tool the Word scripts are written for. It does not exist on Linux: the shell reports the Word
// route unavailable when it is absent and uses UnavailableScriptRunner instead.
struct WordScriptTool {
    static constexpr const char* program = "/usr/bin/osascript";
    static bool isPresent();
};

// The runner of a system without the script tool: every run ends at once as "could not be started" (exit code
// -1), which the insert queue judges as not sent. Completions are posted to the main executor.
class UnavailableScriptRunner final : public WordScriptRunning, public Unavailable {
public:
    UnavailableScriptRunner(asio::any_io_executor mainExecutor, std::string reason)
        : Unavailable(std::move(reason)), mainExecutor_(std::move(mainExecutor)) {}
    void run(std::string script, int killAfterSeconds, std::function<void(ScriptRun)> completion) override;

private:
    asio::any_io_executor mainExecutor_;
};

}  // namespace veska
