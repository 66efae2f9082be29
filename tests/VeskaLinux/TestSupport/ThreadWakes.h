#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace veska::testkit {

// How often one thread of this process has gone to sleep on its own (a wait that blocked): the kernel's count of
// its voluntary context switches. Each one is a wake-up later, so counts over a stretch of time compare wake-up
// rates. Nothing when the thread is gone.
inline std::optional<std::uint64_t> voluntarySwitches(pid_t threadId) {
    std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::stoull(line.substr(key.size()));
        }
    }
    return std::nullopt;
}

// The ids of this process's threads called `name` (as /proc shows it: at most 15 bytes).
inline std::vector<pid_t> threadsNamed(const std::string& name) {
    std::vector<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    return ids;
}

}  // namespace veska::testkit
