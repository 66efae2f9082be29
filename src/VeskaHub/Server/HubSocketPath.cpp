/*
 * Works out the hub socket's path from the environment map, preferring the runtime folder to the
 * data folder.
 */
#include "VeskaHub/Server/HubSocketPath.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "VeskaCore/Support/XdgFolders.h"

namespace veska {

namespace hub_socket_path_detail {

constexpr std::size_t maxSocketPathBytes = 103;

// Keeps a missing variable (nullopt) apart from one set to an empty string, which is why the
// caller also tests for empty.
std::optional<std::string> lookup(const std::map<std::string, std::string>& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace hub_socket_path_detail

std::string defaultHubSocketPath(const std::map<std::string, std::string>& environment) {
    using hub_socket_path_detail::lookup;
    std::string path;
    auto runtime = lookup(environment, "XDG_RUNTIME_DIR");
    std::error_code error;
    // The error_code overload makes a failed check count as no folder instead of throwing.
    if (runtime && !runtime->empty() && std::filesystem::path(*runtime).is_absolute() &&
        std::filesystem::is_directory(*runtime, error)) {
        path = (std::filesystem::path(*runtime) / "veska" / "hub.sock").string();
    } else {
        XdgEnvironment xdg;
        xdg.home = lookup(environment, "HOME");
        xdg.dataHome = lookup(environment, "XDG_DATA_HOME");
        auto folder = XdgFolders::veska(XdgFolder::data, xdg);
        if (!folder) {
            return {};
        }
        path = (*folder / "hub.sock").string();
    }
    // The limit applies to whichever path was chosen; an overlong runtime path gives an empty
    // result, not the data folder.
    if (path.size() > hub_socket_path_detail::maxSocketPathBytes) {
        return {};
    }
    return path;
}

}  // namespace veska
