#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "VeskaUiModel/Platform/LoginItem.h"

namespace veska {

// Start at sign-in through the freedesktop autostart folder: the entry "veska.desktop" in
// $XDG_CONFIG_HOME/autostart. Present is enabled (1), absent is not registered (0). Registering writes the
// entry whole to a temporary file in the same folder and renames it into place, so a session starting meanwhile
// never reads half an entry; unregistering removes it (already absent is success).
//
// The Exec line names the program by its absolute path, quoted and escaped as the desktop-entry format
// requires, so a path with spaces, quotes or percent signs starts exactly that program and nothing else.
//
// Thread: any one thread at a time (the GUI thread in the application). Errors: the text of the failed file
// operation.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* fileName = "veska.desktop";

    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart); none when neither is set.
    static std::optional<std::filesystem::path> defaultFolder();
    // This process's own executable (/proc/self/exe resolved); none when it cannot be read.
    static std::optional<std::filesystem::path> currentExecutable();
    // The desktop file's text for the executable.
    static std::string entryText(const std::filesystem::path& executable);
    // One argument of an Exec line: quoted, with `"`, `` ` ``, `$` and `\` escaped, and `%` doubled.
    static std::string quotedArgument(const std::string& argument);

    // The session's form, or the unavailable one when there is no configuration folder or executable.
    static std::unique_ptr<LoginItem> forSession();

    LoginItemStatus status() override;
    Result<Ok, std::string> registerItem() override;
    Result<Ok, std::string> unregisterItem() override;

    std::filesystem::path entryPath() const { return folder_ / fileName; }

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

}  // namespace veska
