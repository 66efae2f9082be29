/*
 * Supplies the two state comparisons that cannot be defaulted, because they treat differently
 * encoded but equivalent text as equal, and renders a state as text by visiting its variant.
 */
#include "VeskaCore/StateMachine/TakeState.h"

#include <string>
#include <type_traits>
#include <variant>

#include "VeskaCore/Support/Unicode.h"

namespace veska {

// The defaulted TakeState comparison gets here only when both variants hold Waiting. An é stored
// as one code point equals e plus a combining accent, though the bytes differ.
bool operator==(const TakeState::Waiting& a, const TakeState::Waiting& b) {
    return unicode::canonicallyEquivalent(a.reason, b.reason);
}

bool operator==(const TakeState::Failed& a, const TakeState::Failed& b) {
    return unicode::canonicallyEquivalent(a.message, b.message);
}

std::string TakeState::description() const {
    // The lambda is instantiated once per case, so the branches need if constexpr: members such as
    // position exist only in some cases, and a plain if would not compile.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Idle>) {
                return "idle";
            } else if constexpr (std::is_same_v<T, Connecting>) {
                return "connecting";
            } else if constexpr (std::is_same_v<T, Queued>) {
                // Position 3 with 2 ahead gives queued(3, 2).
                return "queued(" + std::to_string(value.position) + ", " + std::to_string(value.ahead) + ")";
            } else if constexpr (std::is_same_v<T, Recording>) {
                return "recording";
            } else if constexpr (std::is_same_v<T, Stopping>) {
                return "stopping";
            } else if constexpr (std::is_same_v<T, QueuedStopping>) {
                return "queuedStopping";
            } else if constexpr (std::is_same_v<T, RetryingBusy>) {
                return "retryingBusy(" + std::to_string(value.delayMs) + ")";
            } else if constexpr (std::is_same_v<T, RetryingUnavailable>) {
                return "retryingUnavailable(" + std::to_string(value.delayMs) + ")";
            } else if constexpr (std::is_same_v<T, RetryingOffline>) {
                return "retryingOffline(" + std::to_string(value.delayMs) + ")";
            } else if constexpr (std::is_same_v<T, Waiting>) {
                return "waiting(\"" + value.reason + "\")";
            } else if constexpr (std::is_same_v<T, Failed>) {
                return "failed(\"" + value.message + "\")";
            } else {
                // Only Done reaches this branch; a case added to the variant needs its own branch
                // above, or it prints as done.
                return "done";
            }
        },
        value_);
}

}  // namespace veska
