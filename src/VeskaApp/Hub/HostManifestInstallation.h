#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// Writes the native-messaging host manifest into the host folder of each Chrome-family browser the user has:
// "$XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts" and ".../chromium/NativeMessagingHosts" (the
// configuration home defaulting to "$HOME/.config"), only where the browser's own folder exists, so no
// browser folder is ever made. A file already holding the same bytes is left untouched (its modification time
// stays); any other file is replaced atomically (a temporary file renamed over it).
//
// Thread: any; the file system only. Errors: none reported to the user; each browser's outcome is returned so
// tests and diagnostics can see it.
struct HostManifestInstallation {
    enum class Outcome {
        written,    // the file was created or replaced
        unchanged,  // the file already held these bytes
        noBrowser,  // the browser's folder does not exist
        failed,     // the hosts folder or the file could not be written; an old file stays as it was
    };
    struct BrowserOutcome {
        std::filesystem::path browserFolder;
        Outcome outcome;
        friend bool operator==(const BrowserOutcome&, const BrowserOutcome&) = default;
    };
    using Environment = std::map<std::string, std::string>;

    // The browsers' configuration folders, in a fixed order (Google Chrome, then Chromium); empty when neither
    // XDG_CONFIG_HOME nor HOME names an absolute folder.
    static std::vector<std::filesystem::path> browserFolders(const Environment& environment);

    // The host program the manifest names: `veska-native-host` beside the running executable.
    static std::filesystem::path hostPathBeside(const std::filesystem::path& executable);

    // Installs the manifest for `hostPath` into every browser folder; nothing at all when the path gives no
    // manifest (not absolute).
    static std::vector<BrowserOutcome> install(const Environment& environment, const std::string& hostPath);

    // One browser: its "NativeMessagingHosts" folder, made when missing, then the file.
    static Outcome installInto(const std::filesystem::path& browserFolder, std::string_view manifest);
};

}  // namespace veska
