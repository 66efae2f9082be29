#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska {

// The API agreement with the dictation service: the major version this client speaks and how it says so.
struct ApiCompat {
    static constexpr std::int64_t supportedMajor = 1;
    static constexpr std::string_view headerName = "X-Veska-Api";
    static constexpr std::string_view headerValue = "1";
    static_assert(supportedMajor == 1 && headerValue == "1", "headerValue is the decimal text of supportedMajor");

    // "https://<host of the built-in service origin>/docs/macos": no port, query or fragment.
    static const std::string& defaultUpdateURL();
};

}  // namespace veska
