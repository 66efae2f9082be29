#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veska {

// The application that owns the active window. Plain value.
struct FrontmostApplication {
    // The owning process, when the window names one.
    std::optional<std::int32_t> pid;
    // The application's one identifier, where other platforms use a bundle identifier: on Linux the instance
    // part of WM_CLASS, lower-cased ("gedit", "google-chrome", "chromium"). Empty when the window has no class.
    std::string applicationId;
    // The application's name as it presents itself (WM_CLASS's class part, "Gedit"); the executable's file name
    // when the window has no class.
    std::string name;
    // The running executable (/proc/<pid>/exe), empty when it cannot be read (another user's process, a client
    // on another machine).
    std::string executablePath;

    friend bool operator==(const FrontmostApplication&, const FrontmostApplication&) = default;
};

}  // namespace veska
