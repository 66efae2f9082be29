#pragma once

#include <string_view>

namespace veska {

// How this client names itself to the dictation service. The identifiers embed the version number, so all
// three change together; the service may key on the identifier, so its form is fixed. The "macos" in it is part
// of that protocol value, not a text anyone reads: the service knows this client by it, so the Linux program sends
// it unchanged and never shows it.
struct VeskaVersion {
    static constexpr std::string_view marketing = "0.1.6";
    static constexpr std::string_view clientIdentifier = "veska-macos/0.1.6";
    // For end-to-end test runs; the application does not send it.
    static constexpr std::string_view e2eClientIdentifier = "veska-macos-e2e/0.1.6";

    static_assert(clientIdentifier.ends_with(marketing) && e2eClientIdentifier.ends_with(marketing));
};

}  // namespace veska
