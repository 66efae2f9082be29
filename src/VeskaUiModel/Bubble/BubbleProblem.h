#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaUiModel/Bubble/BubblePresentation.h"
#include "VeskaUiModel/Bubble/TerminalKind.h"

namespace veska {

// A problem card of the bubble. A plain value.
class BubbleProblem : public VariantCases<BubbleProblem> {
public:
    // The take waits on the device for the service (busy) or for the network.
    struct Waiting {
        bool busy = false;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    // The user triggered a new take while one waits: discard it and start anew, or go back.
    struct WaitingConfirm {
        bool busy = false;
        friend bool operator==(const WaitingConfirm&, const WaitingConfirm&) = default;
    };
    // After the stop, the next attempt comes in `seconds`.
    struct Retrying {
        bool unavailable = false;
        std::uint64_t seconds = 0;
        friend bool operator==(const Retrying&, const Retrying&) = default;
    };
    struct Terminal {
        TerminalKind kind = TerminalKind::other;
        friend bool operator==(const Terminal&, const Terminal&) = default;
    };
    struct FailedRetryable {
        // What failed: the take, or the service's answer, which came back empty for speech it heard.
        enum class Cause : std::uint8_t { failure, noText };
        Cause cause = Cause::failure;
        friend bool operator==(const FailedRetryable&, const FailedRetryable&) = default;
    };
    // A card that would say the recording is saved (waiting, retrying, a failure to retry) when writing it
    // failed: it says so instead, and offers the same way on.
    struct NotSaved {
        friend bool operator==(const NotSaved&, const NotSaved&) = default;
    };
    struct MicAccessOff {
        friend bool operator==(const MicAccessOff&, const MicAccessOff&) = default;
    };
    struct UpdateNeeded {
        friend bool operator==(const UpdateNeeded&, const UpdateNeeded&) = default;
    };

    using Case = std::variant<Waiting, WaitingConfirm, Retrying, Terminal, FailedRetryable, NotSaved, MicAccessOff,
                              UpdateNeeded>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> BubbleProblem(T&& value) : value_(std::forward<T>(value)) {}

    static BubbleProblem waiting(bool busy) { return Waiting{busy}; }
    static BubbleProblem waitingConfirm(bool busy) { return WaitingConfirm{busy}; }
    static BubbleProblem retrying(bool unavailable, std::uint64_t seconds) { return Retrying{unavailable, seconds}; }
    static BubbleProblem terminal(TerminalKind kind) { return Terminal{kind}; }
    static BubbleProblem failedRetryable(FailedRetryable::Cause cause = FailedRetryable::Cause::failure) {
        return FailedRetryable{cause};
    }
    static BubbleProblem notSaved() { return NotSaved{}; }
    static BubbleProblem micAccessOff() { return MicAccessOff{}; }
    static BubbleProblem updateNeeded() { return UpdateNeeded{}; }

    // The card: its title (only the forbidden-origin card has one), body and buttons.
    BubblePresentation presentation() const;

    const Case& value() const { return value_; }

    friend bool operator==(const BubbleProblem&, const BubbleProblem&) = default;

private:
    Case value_;
};

}  // namespace veska
