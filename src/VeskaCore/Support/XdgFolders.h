#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veska {

// The per-user base folders of the XDG Base Directory rules, and Veska's own folder inside each.
enum class XdgFolder { data, state, config };

// The environment the folders derive from; unset variables are absent.
struct XdgEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> dataHome;    // XDG_DATA_HOME
    std::optional<std::string> stateHome;   // XDG_STATE_HOME
    std::optional<std::string> configHome;  // XDG_CONFIG_HOME

    // Reads the process environment; when HOME is unset or empty, the home folder of the user's account entry
    // stands in for it.
    static XdgEnvironment fromProcess();
};

struct XdgFolders {
    // The variable's value when it is an absolute path; otherwise (unset, empty or relative, which the rules
    // say to ignore) $HOME/.local/share, $HOME/.local/state or $HOME/.config. Absent when that fallback is
    // needed and the home folder is missing or not absolute. Nothing is created.
    static std::optional<std::filesystem::path> base(XdgFolder folder, const XdgEnvironment& environment);

    // base() followed by "Veska".
    static std::optional<std::filesystem::path> veska(XdgFolder folder, const XdgEnvironment& environment);

    // The same over the process environment.
    static std::optional<std::filesystem::path> base(XdgFolder folder);
    static std::optional<std::filesystem::path> veska(XdgFolder folder);
};

}  // namespace veska
