/*
 * Plays both sides of a relaunch in separate processes that share one folder. The parent side
 * takes the single-instance lock, spawns the helper, leaves its process id in a file and lingers
 * until told to go. The relaunched side reads that id, looks the process up in /proc, tries the
 * same lock and writes down what it found.
 */
#include "TestSupport/RelaunchProbe.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "VeskaApp/Shell/SingleInstance.h"
#include "VeskaLinux/Process/ProcessRelaunchSpawner.h"

namespace veska::testkit {

namespace relaunch_probe_detail {

// Writes beside the target and renames, so a test polling for the path never finds a half-written
// file.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    const auto partial = path.string() + ".partial";
    std::ofstream(partial) << text;
    std::filesystem::rename(partial, path);
}

int parentRole(const char* program, const std::filesystem::path& folder) {
    // Held until this function returns, so the lock stays taken during the whole wait below.
    auto lock = SingleInstance::acquire(folder);
    if (!lock) {
        writeFile(folder / "parent-spawned", "failed lock: " + lock.error());
        return 1;
    }
    ProcessRelaunchSpawner spawner(program);
    auto started = spawner.spawn();
    writeFile(folder / "parent-spawned", started ? "ok " + std::to_string(::getpid()) : "failed " + started.error());
    // The limit ends a parent whose test failed before creating parent-exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder / "parent-exit") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

int relaunchedRole(int argc, char** argv, const std::filesystem::path& folder) {
    std::string spawned;
    std::getline(std::ifstream(folder / "parent-spawned"), spawned);
    // "ok 4321" gives 4321. Text with no number after the first space gives 0, which the check
    // below treats as not gone.
    const pid_t parent = static_cast<pid_t>(std::atoi(spawned.substr(spawned.find(' ') + 1).c_str()));
    // Gone means exited: no such process, or one that only waits to be reaped.
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(parent) + "/stat"), stat);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought: in "4321 (name) Z 1" the state letter is two characters after it.
    const auto state = stat.rfind(')');
    const bool parentGone = parent > 0 && (stat.empty() || (state != std::string::npos && state + 2 < stat.size() &&
                                                            (stat[state + 2] == 'Z' || stat[state + 2] == 'X')));
    const bool lockFree = SingleInstance::acquire(folder).ok();
    std::ostringstream report;
    report << "args=";
    for (int i = 1; i < argc; ++i) {
        report << (i > 1 ? " " : "") << argv[i];
    }
    report << "\nparentGone=" << parentGone << "\nlockFree=" << lockFree << "\n";
    writeFile(folder / "relaunched", report.str());
    return 0;
}

}  // namespace relaunch_probe_detail

std::optional<int> runRelaunchProbe(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--relaunch-probe-parent") {
        return relaunch_probe_detail::parentRole(argv[0], argv[2]);
    }
    const char* folder = std::getenv("VESKA_RELAUNCH_PROBE_DIR");
    // Both the flag and the folder variable are needed; with the flag alone the tests run as
    // usual.
    if (argc >= 2 && std::string(argv[1]) == "--after-trust-relaunch" && folder) {
        return relaunch_probe_detail::relaunchedRole(argc, argv, folder);
    }
    return std::nullopt;
}

}  // namespace veska::testkit
