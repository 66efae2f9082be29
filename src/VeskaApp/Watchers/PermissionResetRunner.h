#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio/any_io_executor.hpp>

#include "VeskaUiModel/PermissionReset/PermissionReset.h"

namespace veska {

// Carries out the reset of what the system's privacy database recorded for this program: runs the reset tool as
// the reset rules ask (one reset of every service, else one per service), off the GUI thread, and hands each run's
// line and then the outcome back to the main executor.
//
// Every run has a deadline: a tool that hangs is killed and counts as failed, so a reset always ends with an
// outcome. A run is refused without starting anything unless it is exactly "reset", a service, and the program's
// own identifier. Where the tool does not exist (this desktop has no such database) the reset is unavailable and
// the shell never starts it.
//
// Thread: construct, run() and destroy on the GUI thread. One reset at a time. Destroying the runner kills a tool
// still running and waits for the worker; lines and outcomes not yet delivered are dropped.
class PermissionResetRunner {
public:
    using LogSink = std::function<void(const std::string&)>;
    using Done = std::function<void(PermissionReset::Outcome)>;

    // Exit statuses that are not the tool's own.
    static constexpr std::int32_t failedToStart = -1;
    static constexpr std::int32_t refused = -2;
    static constexpr std::int32_t deadlinePassed = -3;

    struct Tool {
        std::string path = std::string(PermissionReset::tccutil);
        // The program's own identifier; none where it has none (every run is then refused).
        std::optional<std::string> ownIdentifier;
        std::chrono::milliseconds deadline{10000};
    };

    PermissionResetRunner(asio::any_io_executor main, Tool tool);
    ~PermissionResetRunner();
    PermissionResetRunner(const PermissionResetRunner&) = delete;
    PermissionResetRunner& operator=(const PermissionResetRunner&) = delete;

    // The tool is an executable file.
    bool available() const;
    bool running() const { return running_; }

    // Starts the reset and returns at once; false (nothing started) while another reset runs. On the main
    // executor: one "permission reset: tccutil SERVICE exit=STATUS" line per run through `log`, then `done` once.
    bool run(LogSink log, Done done);

    // One run of the tool, blocking for at most the deadline: its exit status, or one of the statuses above.
    // `stopFd`, when readable, ends a run under way as failed.
    std::int32_t runTool(const PermissionReset::Arguments& arguments, int stopFd = -1) const;

private:
    struct Alive {};

    void joinWorker();

    asio::any_io_executor main_;
    Tool tool_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::thread worker_;
    int stopFd_ = -1;
    bool running_ = false;
};

}  // namespace veska
