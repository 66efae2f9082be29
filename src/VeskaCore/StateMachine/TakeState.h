#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// Lifecycle state of one take. Only the take machine computes states; the controller holds the current one
// and everyone else reads it. A plain value, safe to copy between threads.
class TakeState : public VariantCases<TakeState> {
public:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    struct Queued {
        std::uint32_t position = 0;
        std::uint32_t ahead = 0;
        friend bool operator==(const Queued&, const Queued&) = default;
    };
    struct Recording {
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    struct Stopping {
        friend bool operator==(const Stopping&, const Stopping&) = default;
    };
    struct QueuedStopping {
        friend bool operator==(const QueuedStopping&, const QueuedStopping&) = default;
    };
    struct RetryingBusy {
        std::uint64_t delayMs = 0;
        friend bool operator==(const RetryingBusy&, const RetryingBusy&) = default;
    };
    struct RetryingUnavailable {
        std::uint64_t delayMs = 0;
        friend bool operator==(const RetryingUnavailable&, const RetryingUnavailable&) = default;
    };
    struct RetryingOffline {
        std::uint64_t delayMs = 0;
        friend bool operator==(const RetryingOffline&, const RetryingOffline&) = default;
    };
    // Texts compare by canonical equivalence.
    struct Waiting {
        std::string reason;
        friend bool operator==(const Waiting& a, const Waiting& b);
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed& a, const Failed& b);
    };
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };

    using Case = std::variant<Idle, Connecting, Queued, Recording, Stopping, QueuedStopping, RetryingBusy,
                              RetryingUnavailable, RetryingOffline, Waiting, Failed, Done>;

    TakeState() = default;
    template <class T>
    requires std::is_constructible_v<Case, T&&> TakeState(T&& value) : value_(std::forward<T>(value)) {}

    static TakeState idle() { return Idle{}; }
    static TakeState connecting() { return Connecting{}; }
    static TakeState queued(std::uint32_t position, std::uint32_t ahead) { return Queued{position, ahead}; }
    static TakeState recording() { return Recording{}; }
    static TakeState stopping() { return Stopping{}; }
    static TakeState queuedStopping() { return QueuedStopping{}; }
    static TakeState retryingBusy(std::uint64_t delayMs) { return RetryingBusy{delayMs}; }
    static TakeState retryingUnavailable(std::uint64_t delayMs) { return RetryingUnavailable{delayMs}; }
    static TakeState retryingOffline(std::uint64_t delayMs) { return RetryingOffline{delayMs}; }
    static TakeState waiting(std::string reason) { return Waiting{std::move(reason)}; }
    static TakeState failed(std::string message) { return Failed{std::move(message)}; }
    static TakeState done() { return Done{}; }

    const Case& value() const { return value_; }

    bool isWaiting() const { return is<Waiting>(); }
    // Not true for queuedStopping: a stopped take in the queue no longer counts as queued.
    bool isQueued() const { return is<Queued>(); }
    // Not true for waiting, which retries on its own slower schedule.
    bool isRetrying() const { return is<RetryingBusy>() || is<RetryingUnavailable>() || is<RetryingOffline>(); }

    // The state's one text form, for logs, tools and test output: the case's name with its values, such as
    // `retryingBusy(2700)` or `waiting("Server busy — your recording is waiting")`. Not for the user interface.
    std::string description() const;

    friend bool operator==(const TakeState&, const TakeState&) = default;

private:
    Case value_;
};

}  // namespace veska
