#include "VeskaLinux/Process/ProcessRelaunchSpawner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VeskaUiModel/TrustRelaunch/TrustRelaunch.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace veska {

namespace relaunch_detail {

constexpr char kExecutable[] = "/proc/self/exe";

// Closes every descriptor from `first` up, without allocating: close_range where the kernel has it, else one
// close per possible number.
void closeFrom(int first) {
    if (first < 0) {
        return;
    }
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) {
        return;
    }
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (limit > 0 ? limit : 65536); ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// Every descriptor but the standard three and `keep` goes, so the helper holds no lock, socket or grab of the
// process it waits for. The standard streams become the null device.
void shedDescriptors(int keep) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    if (keep >= 0) {
        closeFrom(3 > keep ? 3 : keep + 1);
        for (int fd = 3; fd < keep; ++fd) {
            ::close(fd);
        }
    } else {
        closeFrom(3);
    }
}

// Returns once `pid` has exited: on its process handle when there is one, else by probing every 0.2 s.
void waitForExit(pid_t pid, int handle) {
    if (handle >= 0) {
        pollfd entry{handle, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    const timespec step{0, 200000000};
    while (::kill(pid, 0) == 0 || errno == EPERM) {
        ::nanosleep(&step, nullptr);
    }
}

}  // namespace relaunch_detail

ProcessRelaunchSpawner::ProcessRelaunchSpawner(std::string programName, std::vector<std::string> arguments)
    : programName_(std::move(programName)), arguments_(std::move(arguments)) {
    if (arguments_.empty()) {
        arguments_.emplace_back(TrustRelaunch::argument);
    }
}

Result<Ok, std::string> ProcessRelaunchSpawner::spawn() {
    // Everything the children need is made before fork: after it, only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(programName_.data());
    for (std::string& argument : arguments_) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t self = ::getpid();
    // A handle on this process, inherited by the helper; it reads as ready once this process has exited. Made
    // here rather than in the helper, so a process that exits at once cannot be mistaken for a reused id.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, self, 0));
    sigset_t none;
    sigemptyset(&none);

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        if (handle >= 0) {
            ::close(handle);
        }
        return fail(std::string("fork: ") + std::strerror(error));
    }
    if (intermediate == 0) {
        ::setsid();
        const pid_t helper = ::fork();
        if (helper != 0) {
            ::_exit(helper < 0 ? 1 : 0);
        }
        // The handle was made close-on-exec, so the new instance does not keep it.
        relaunch_detail::shedDescriptors(handle);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        relaunch_detail::waitForExit(self, handle);
        ::execv(relaunch_detail::kExecutable, argv.data());
        ::_exit(127);
    }
    if (handle >= 0) {
        ::close(handle);
    }
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail(std::string("the helper could not be started"));
    }
    return Ok{};
}

}  // namespace veska
