#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veska {

// The native-messaging host manifest through which a Chrome-family browser finds `veska-native-host` and learns
// which extension may start it. Only the bytes are decided here; the hub service writes them into each
// browser's host folder. Pure; any thread.
struct ChromeHostManifest {
    static constexpr std::string_view fileName = "ad.korvel.veska.json";
    static constexpr std::string_view name = "ad.korvel.veska";
    static constexpr std::string_view description = "Veska for Mac";
    static constexpr std::string_view type = "stdio";
    static constexpr std::string_view extensionId = "hcobkdnfpjamgleihbkofcndjpmagelo";
    // The one origin allowed to start the host: "chrome-extension://" + extensionId + "/".
    static constexpr std::string_view allowedOrigin = "chrome-extension://hcobkdnfpjamgleihbkofcndjpmagelo/";

    // The manifest for the host executable at `hostPath`: one compact JSON object, keys sorted
    // (allowed_origins, description, name, path, type), the solidus never escaped, no line feed at the end.
    // Browsers compare nothing byte-wise, but an installation compares these bytes with the file on disk, so
    // equal paths always give equal bytes. Nothing when the path is not absolute or is not valid UTF-8.
    static std::optional<std::string> json(std::string_view hostPath);
};

}  // namespace veska
