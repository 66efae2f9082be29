/*
 * Works out per-user base folders from environment variables, falling back to a folder under the
 * user's home. fromProcess() takes a snapshot of the environment, base() picks a path from it, and
 * veska() adds the application's own folder. The overloads without an environment take a new
 * snapshot on each call.
 */
#include "VeskaCore/Support/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace veska {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied because a later change to the environment may invalidate the pointer from getenv().
    return std::string(value);
}

std::optional<std::string> accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when it has no fixed limit, and a default size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account entry is reported as success with a null `found`, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    // pw_dir points into `buffer`, so the text must be copied before returning.
    return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

}  // namespace

XdgEnvironment XdgEnvironment::fromProcess() {
    XdgEnvironment environment;
    environment.home = variable("HOME");
    // A relative HOME is kept as it is; base() then finds no fallback folder.
    if (!environment.home || environment.home->empty()) {
        environment.home = accountHome();
    }
    environment.dataHome = variable("XDG_DATA_HOME");
    environment.stateHome = variable("XDG_STATE_HOME");
    environment.configHome = variable("XDG_CONFIG_HOME");
    return environment;
}

std::optional<std::filesystem::path> XdgFolders::base(XdgFolder folder, const XdgEnvironment& environment) {
    const std::optional<std::string>* value = nullptr;
    const char* fallback = nullptr;
    // Each enumerator needs a case that sets both pointers, since they are used below without a
    // null test.
    switch (folder) {
        case XdgFolder::data:
            value = &environment.dataHome;
            fallback = ".local/share";
            break;
        case XdgFolder::state:
            value = &environment.stateHome;
            fallback = ".local/state";
            break;
        case XdgFolder::config:
            value = &environment.configHome;
            fallback = ".config";
            break;
    }
    if (std::optional<std::filesystem::path> set = absolute(*value)) {
        return set;
    }
    if (std::optional<std::filesystem::path> home = absolute(environment.home)) {
        // The fallback must stay relative: joining an absolute path would replace the home folder.
        return *home / fallback;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> XdgFolders::veska(XdgFolder folder, const XdgEnvironment& environment) {
    std::optional<std::filesystem::path> folderPath = base(folder, environment);
    if (folderPath) {
        *folderPath /= "Veska";
    }
    return folderPath;
}

std::optional<std::filesystem::path> XdgFolders::base(XdgFolder folder) {
    return base(folder, XdgEnvironment::fromProcess());
}

std::optional<std::filesystem::path> XdgFolders::veska(XdgFolder folder) {
    return veska(folder, XdgEnvironment::fromProcess());
}

}  // namespace veska
