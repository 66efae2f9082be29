/*
 * Drives PermissionReset::perform() on a worker thread, with runTool() carrying out each command
 * it asks for. Log lines and the outcome are posted to the main executor, where running_ is
 * cleared. An eventfd lets joinWorker() interrupt the worker from outside and has to stay open
 * until the worker is joined.
 */
#include "VeskaApp/Watchers/PermissionResetRunner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <asio/post.hpp>

#include "VeskaLinux/Process/DeadlineProcess.h"

namespace veska {

PermissionResetRunner::PermissionResetRunner(asio::any_io_executor main, Tool tool)
    : main_(std::move(main)), tool_(std::move(tool)) {}

PermissionResetRunner::~PermissionResetRunner() { joinWorker(); }

void PermissionResetRunner::joinWorker() {
    if (worker_.joinable()) {
        if (stopFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
        }
        worker_.join();
    }
    // Closed after the join, since the worker may use the descriptor until then and the system
    // could give its number to another file.
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
}

bool PermissionResetRunner::available() const { return !tool_.path.empty() && ::access(tool_.path.c_str(), X_OK) == 0; }

std::int32_t PermissionResetRunner::runTool(const PermissionReset::Arguments& arguments, int stopFd) const {
    // The identifier must come through validated() unchanged; a list of any length but three has
    // no identifier and is refused.
    const std::optional<std::string> id = arguments.size() == 3 ? PermissionReset::validated(arguments[2])
                                                                : std::nullopt;
    if (!id || *id != arguments[2] || !tool_.ownIdentifier || *tool_.ownIdentifier != *id) {
        return refused;
    }
    if (stopFd >= 0) {
        // A runner being destroyed starts no further run.
        pollfd entry{stopFd, POLLIN, 0};
        if (::poll(&entry, 1, 0) > 0) {
            return deadlinePassed;
        }
    }
    const DeadlineProcess::Outcome outcome = DeadlineProcess::run(tool_.path, arguments, tool_.deadline, stopFd);
    switch (outcome.ending) {
        case DeadlineProcess::Ending::exited:
            return outcome.status;
        case DeadlineProcess::Ending::failedToStart:
            return failedToStart;
        case DeadlineProcess::Ending::deadlinePassed:
        case DeadlineProcess::Ending::stopped:
            // A stop shares the deadline's status, so the caller cannot tell the two apart.
            return deadlinePassed;
    }
    return failedToStart;
}

bool PermissionResetRunner::run(LogSink log, Done done) {
    if (running_) {
        return false;
    }
    // The last worker may have finished without being joined, and assigning over a joinable
    // std::thread would terminate the program.
    joinWorker();
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    running_ = true;
    std::weak_ptr<Alive> alive = alive_;
    auto post = [this, alive](std::function<void()> work) {
        // The test runs on the main executor, where the runner is also destroyed, so the runner
        // cannot vanish between the test and work().
        asio::post(main_, [alive, work = std::move(work)] {
            if (alive.lock()) {
                work();
            }
        });
    };
    worker_ = std::thread([this, post, log = std::move(log), done = std::move(done)] {
        const int stopFd = stopFd_;
        const PermissionReset::Outcome outcome =
            PermissionReset::perform(tool_.ownIdentifier, [&](const PermissionReset::Arguments& arguments) {
                const std::int32_t status = runTool(arguments, stopFd);
                const std::string service = arguments.size() > 1 ? arguments[1] : std::string();
                const std::string line = "permission reset: tccutil " + service + " exit=" + std::to_string(status);
                post([log, line] { log(line); });
                return status;
            });
        post([this, done, outcome] {
            // Cleared before the callback, so that done may itself start another reset.
            running_ = false;
            done(outcome);
        });
    });
    return true;
}

}  // namespace veska
