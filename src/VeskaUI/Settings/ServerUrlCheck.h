#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veska {

// Whether a typed dictation-server address may be stored. The text is trimmed of white space and line breaks,
// must parse as a URL whose scheme, exactly as typed, is one of "https", "http", "wss", "ws", and must name a
// host. An address carrying a user name or password is refused too, so that no credential reaches the
// settings file or the log. Returns the trimmed text when accepted. Pure; any thread.
std::optional<std::string> acceptedServerURL(std::string_view typed);

}  // namespace veska
