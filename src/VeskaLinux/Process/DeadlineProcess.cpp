/*
 * Runs a program for at most a given time and reports how it ended. run() spawns it with its
 * standard streams on /dev/null, exitedWithin() waits for its exit, the deadline or a stop
 * descriptor, and reap() collects the status. exitedWithin() only observes the exit and leaves the
 * child unreaped, so the pid still belongs to that child when run() kills the group.
 */
#include "VeskaLinux/Process/DeadlineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace veska {

namespace deadline_process_detail {

// Blocks until the child ends and gives one number in the shell's manner: exit code 3 gives 3,
// death by SIGKILL (9) gives 128 + 9 = 137. -1 means no status could be had.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Without a process handle (an old kernel) the child is polled every 10 ms.
bool exitedWithin(pid_t pid, int handle, int stopFd, std::chrono::steady_clock::time_point deadline, bool& stopped) {
    using namespace std::chrono;
    for (;;) {
        // Worked out anew on each turn, so an interrupted or short wait does not extend the
        // deadline.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        // poll() skips negative descriptors, so a missing handle or stop descriptor needs no case
        // of its own.
        pollfd entries[2] = {{handle, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int waitMs = handle >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
        const int ready = ::poll(entries, 2, waitMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        // Looked at before the exit, so a stop wins when both are ready.
        if (stopFd >= 0 && (entries[1].revents & POLLIN)) {
            stopped = true;
            return false;
        }
        if (handle >= 0) {
            if (entries[0].revents != 0) {
                return true;
            }
        } else {
            // With WNOHANG the call also returns 0 while the child runs, so si_pid, zeroed
            // beforehand, tells the difference. WNOWAIT leaves the status for reap().
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                return true;
            }
        }
    }
}

}  // namespace deadline_process_detail

DeadlineProcess::Outcome DeadlineProcess::run(const std::string& path, const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds deadline, int stopFd) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(path);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into owned, so they are taken only after its last insertion.
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    // The child would otherwise inherit the signals blocked in the calling thread.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own, so a program killed at the deadline takes the programs it started with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return {Ending::failedToStart, -1};
    }

    // A negative result selects the polling in exitedWithin().
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool stopped = false;
    const bool exited = deadline_process_detail::exitedWithin(pid, handle, stopFd, until, stopped);
    if (!exited) {
        ::kill(-pid, SIGKILL);
    }
    // Needed after a kill as well as after a normal exit, or the child would remain a zombie.
    const int status = deadline_process_detail::reap(pid);
    if (handle >= 0) {
        ::close(handle);
    }
    if (exited) {
        return {Ending::exited, status};
    }
    return {stopped ? Ending::stopped : Ending::deadlinePassed, status};
}

}  // namespace veska
