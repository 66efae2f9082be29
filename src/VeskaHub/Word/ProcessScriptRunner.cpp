#include "VeskaHub/Word/ProcessScriptRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include <asio/post.hpp>

#include "VeskaCore/Support/Unicode.h"

extern char** environ;

namespace veska {
namespace script_runner_detail {

// Closes a descriptor once; -1 means closed.
void closeOnce(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The status as the platform's process API reports it: the exit status, or the signal that ended the process.
std::int32_t terminationStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status);
    }
    return -1;
}

// A write to a pipe whose reader has gone raises SIGPIPE in the writing thread. The runner's thread keeps it
// blocked, so the write fails with EPIPE instead, and any such signal left pending is consumed here.
void discardPendingSigpipe() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    const timespec noWait{0, 0};
    while (::sigtimedwait(&pipeOnly, nullptr, &noWait) == SIGPIPE) {
    }
}

// One output stream as the runner keeps it: its beginning and its end, the middle counted and dropped. The end
// is collected with slack (up to twice its size) so that trimming it moves memory once per several appends.
class CappedStream {
public:
    void append(const char* data, std::size_t count) {
        if (head_.size() < ProcessScriptRunner::keptHeadBytes) {
            const std::size_t taken = std::min(count, ProcessScriptRunner::keptHeadBytes - head_.size());
            head_.append(data, taken);
            data += taken;
            count -= taken;
        }
        if (count == 0) {
            return;
        }
        tail_.append(data, count);
        if (tail_.size() > 2 * ProcessScriptRunner::keptTailBytes) {
            trimTail();
        }
    }

    // The kept bytes, beginning then end, and how many were dropped between them.
    std::string take(std::uint64_t& dropped) {
        trimTail();
        dropped = dropped_;
        head_ += tail_;
        tail_.clear();
        return std::move(head_);
    }

private:
    void trimTail() {
        if (tail_.size() > ProcessScriptRunner::keptTailBytes) {
            const std::size_t excess = tail_.size() - ProcessScriptRunner::keptTailBytes;
            tail_.erase(0, excess);
            dropped_ += excess;
        }
    }

    std::string head_;
    std::string tail_;
    std::uint64_t dropped_ = 0;
};

}  // namespace script_runner_detail

ScriptRun ProcessScriptRunner::runBlocking(const std::string& program, const std::vector<std::string>& arguments,
                                           const std::string& script, int killAfterSeconds,
                                           const std::atomic<bool>& stop) {
    ScriptRun result;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        for (int* fds : {input, output, error}) {
            script_runner_detail::closeOnce(fds[0]);
            script_runner_detail::closeOnce(fds[1]);
        }
        return result;
    }

    sigset_t blockPipe;
    sigemptyset(&blockPipe);
    sigaddset(&blockPipe, SIGPIPE);
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &blockPipe, &previousMask);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so the deadline can reach everything the program started; the child also gets
    // the default signal mask and dispositions, not the runner thread's blocked SIGPIPE.
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentStorage;
    argumentStorage.push_back(program);
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentStorage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    script_runner_detail::closeOnce(input[0]);
    script_runner_detail::closeOnce(output[1]);
    script_runner_detail::closeOnce(error[1]);
    if (spawned != 0) {
        script_runner_detail::closeOnce(input[1]);
        script_runner_detail::closeOnce(output[0]);
        script_runner_detail::closeOnce(error[0]);
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(killAfterSeconds, 0));
    for (int fd : {input[1], output[0], error[0]}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    script_runner_detail::CappedStream outBytes;
    script_runner_detail::CappedStream errBytes;
    std::size_t written = 0;
    if (script.empty()) {
        script_runner_detail::closeOnce(input[1]);
    }
    bool exited = false;
    bool killed = false;
    char buffer[65536];
    while (output[0] >= 0 || error[0] >= 0 || !exited) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || stop.load()) {
            // The child is not reaped yet (at most a zombie), so its id, which is the group's id, is still
            // ours.
            ::killpg(pid, SIGKILL);
            killed = now >= deadline;
            // What the pipes already hold was written before the kill and belongs to the result.
            for (int fd : {output[0], error[0]}) {
                script_runner_detail::CappedStream& sink = fd == output[0] ? outBytes : errBytes;
                ssize_t n = 0;
                while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
                    sink.append(buffer, static_cast<std::size_t>(n));
                }
            }
            break;
        }
        if (!exited) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                exited = true;
            }
        }
        pollfd fds[3];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd >= 0) {
                fds[count++] = pollfd{fd, events, 0};
            }
        };
        watch(output[0], POLLIN);
        watch(error[0], POLLIN);
        watch(input[1], POLLOUT);
        const auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Short waits while the exit is unseen or a stop may come; pipe events wake the poll at once.
        const int timeoutMs = static_cast<int>(std::clamp<long long>(untilDeadline, 0, 20));
        ::poll(fds, count, timeoutMs);
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == input[1]) {
                const ssize_t n = ::write(input[1], script.data() + written, script.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                }
                // A program that stops reading early is no failure: what it did with the rest is its
                // business.
                if (written == script.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    script_runner_detail::closeOnce(input[1]);
                }
                continue;
            }
            const bool isOutput = fds[i].fd == output[0];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (isOutput ? outBytes : errBytes).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                script_runner_detail::closeOnce(isOutput ? output[0] : error[0]);
            }
        }
    }
    script_runner_detail::closeOnce(input[1]);
    script_runner_detail::closeOnce(output[0]);
    script_runner_detail::closeOnce(error[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    script_runner_detail::discardPendingSigpipe();
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    result.standardOutput = unicode::decodeLossy(outBytes.take(result.standardOutputDropped));
    result.standardError = unicode::decodeLossy(errBytes.take(result.standardErrorDropped));
    result.exitCode = script_runner_detail::terminationStatus(status);
    result.killed = killed;
    return result;
}

ProcessScriptRunner::ProcessScriptRunner(std::string program, std::vector<std::string> arguments,
                                         asio::any_io_executor mainExecutor)
    : program_(std::move(program)), arguments_(std::move(arguments)), mainExecutor_(std::move(mainExecutor)) {
    thread_ = std::thread([this] { work(); });
}

ProcessScriptRunner::~ProcessScriptRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void ProcessScriptRunner::run(std::string script, int killAfterSeconds, std::function<void(ScriptRun)> completion) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(script), killAfterSeconds, std::move(completion)});
    }
    wake_.notify_one();
}

void ProcessScriptRunner::work() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        ScriptRun result = runBlocking(program_, arguments_, job.script, job.killAfterSeconds, stopping_);
        if (stopping_) {
            return;
        }
        asio::post(mainExecutor_, [completion = std::move(job.completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    }
}

bool WordScriptTool::isPresent() { return ::access(program, X_OK) == 0; }

void UnavailableScriptRunner::run(std::string, int, std::function<void(ScriptRun)> completion) {
    asio::post(mainExecutor_, [completion = std::move(completion)] { completion(ScriptRun{}); });
}

}  // namespace veska
