#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// The rules of resetting what the system's privacy database recorded for this application: the argument lists
// of the reset tool, the refusal of any identifier that is not the application's own, and the fallback from one
// reset of every service to one reset per service. Pure; the caller runs the tool (where the platform has one;
// where it has none, the shell reports the reset unavailable and never calls perform).
struct PermissionReset {
    static constexpr std::string_view tccutil = "/usr/bin/tccutil";
    static constexpr std::string_view ownPrefix = "ad.korvel.veska.";
    static constexpr std::array<std::string_view, 4> fallbackServices{"Microphone", "Accessibility", "ListenEvent",
                                                                      "PostEvent"};

    enum class Outcome { done, partial, refused };
    // "done", "partial", "refused": the words the shell logs.
    static std::string_view rawValue(Outcome outcome);

    using Arguments = std::vector<std::string>;
    // Runs the tool with the arguments and returns its exit status, 0 meaning success.
    using Runner = std::function<std::int32_t(const Arguments&)>;

    // The identifier itself when it is longer than ownPrefix, starts with it, and holds only ASCII letters,
    // digits, "." and "-"; none otherwise. What passes can go on a command line unquoted.
    static std::optional<std::string> validated(const std::optional<std::string>& bundleId);

    // "reset", "All", id.
    static std::optional<Arguments> allArguments(const std::optional<std::string>& bundleId);
    // "reset", service, id for each fallback service in order.
    static std::optional<std::vector<Arguments>> fallbackArguments(const std::optional<std::string>& bundleId);

    // refused without calling `run` for an invalid id; done when the reset of every service succeeds; otherwise
    // every per-service reset is run, whatever the earlier ones returned: done when all succeed, partial when
    // any fails. Blocking for as long as `run` blocks; called off the main thread.
    static Outcome perform(const std::optional<std::string>& bundleId, const Runner& run);
};

}  // namespace veska
