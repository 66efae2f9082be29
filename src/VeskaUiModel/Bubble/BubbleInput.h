#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/VariantCases.h"
#include "VeskaUiModel/Bubble/BubbleButton.h"
#include "VeskaUiModel/Text/UiString.h"
#include "VeskaUiModel/Uncertain/UncertainText.h"

namespace veska {

// One input of the bubble machine: a take event, a result of the insertion, or the user at the bubble.
class BubbleInput : public VariantCases<BubbleInput> {
public:
    // Whether the microphone already records as the take starts (the coordinator opens it at the press).
    enum class Capture : std::uint8_t { notStarted, running };

    // Every take change but a failure, which comes as TakeFailed. A final dropped for lack of speech comes as
    // a completed change with empty text.
    struct Take {
        TakeStateChange change;
        friend bool operator==(const Take&, const Take&) = default;
    };
    struct TakeFailed {
        std::string reason;
        bool retryable = false;
        std::optional<std::string> code;
        friend bool operator==(const TakeFailed&, const TakeFailed&) = default;
    };
    // The final text went into another application (the field, Word, or an editor through the hub).
    struct Inserted {
        std::optional<std::uint64_t> latencyMs;
        friend bool operator==(const Inserted&, const Inserted&) = default;
    };
    // The final text's uncertain-word ranges, sent just before the completed change.
    struct Uncertain {
        UncertainRangeList ranges;
        friend bool operator==(const Uncertain&, const Uncertain&) = default;
    };
    // A note of the Word integration under the final text, or none.
    struct WordNote {
        std::optional<UiString> note;
        friend bool operator==(const WordNote&, const WordNote&) = default;
    };
    struct Button {
        BubbleButton button;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct TakeStarted {
        Capture capture = Capture::notStarted;
        friend bool operator==(const TakeStarted&, const TakeStarted&) = default;
    };
    // The take's microphone stopped (the stop, a cancel, the take turned to waiting, the source went away).
    struct CaptureEnded {
        friend bool operator==(const CaptureEnded&, const CaptureEnded&) = default;
    };
    // Pasted with a synthesised paste shortcut.
    struct Pasted {
        friend bool operator==(const Pasted&, const Pasted&) = default;
    };
    // Inserted without confirmation that the text arrived.
    struct Unconfirmed {
        friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
    };
    struct CapReached {
        friend bool operator==(const CapReached&, const CapReached&) = default;
    };
    struct MicDenied {
        friend bool operator==(const MicDenied&, const MicDenied&) = default;
    };
    // The client is outdated and the take was refused.
    struct UpdateNeeded {
        friend bool operator==(const UpdateNeeded&, const UpdateNeeded&) = default;
    };
    struct MicTappedWhileWaiting {
        friend bool operator==(const MicTappedWhileWaiting&, const MicTappedWhileWaiting&) = default;
    };
    // Word is still busy with the final text.
    struct WordHold {
        friend bool operator==(const WordHold&, const WordHold&) = default;
    };
    struct BodyClicked {
        friend bool operator==(const BodyClicked&, const BodyClicked&) = default;
    };
    struct CloseClicked {
        friend bool operator==(const CloseClicked&, const CloseClicked&) = default;
    };
    struct MouseEntered {
        friend bool operator==(const MouseEntered&, const MouseEntered&) = default;
    };
    struct MouseExited {
        friend bool operator==(const MouseExited&, const MouseExited&) = default;
    };
    // Time passes; sent only while a timed state shows.
    struct Tick {
        friend bool operator==(const Tick&, const Tick&) = default;
    };

    using Case = std::variant<Take, TakeFailed, Inserted, Uncertain, WordNote, Button, TakeStarted, CaptureEnded,
                              Pasted, Unconfirmed, CapReached, MicDenied, UpdateNeeded, MicTappedWhileWaiting, WordHold,
                              BodyClicked, CloseClicked, MouseEntered, MouseExited, Tick>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> BubbleInput(T&& value) : value_(std::forward<T>(value)) {}

    static BubbleInput take(TakeStateChange change) { return Take{std::move(change)}; }
    static BubbleInput takeFailed(std::string reason, bool retryable, std::optional<std::string> code) {
        return TakeFailed{std::move(reason), retryable, std::move(code)};
    }
    static BubbleInput inserted(std::optional<std::uint64_t> latencyMs) { return Inserted{latencyMs}; }
    static BubbleInput uncertain(UncertainRangeList ranges) { return Uncertain{std::move(ranges)}; }
    static BubbleInput wordNote(std::optional<UiString> note) { return WordNote{note}; }
    static BubbleInput button(BubbleButton button) { return Button{button}; }
    static BubbleInput takeStarted(Capture capture = Capture::notStarted) { return TakeStarted{capture}; }
    static BubbleInput captureEnded() { return CaptureEnded{}; }
    static BubbleInput pasted() { return Pasted{}; }
    static BubbleInput unconfirmed() { return Unconfirmed{}; }
    static BubbleInput capReached() { return CapReached{}; }
    static BubbleInput micDenied() { return MicDenied{}; }
    static BubbleInput updateNeeded() { return UpdateNeeded{}; }
    static BubbleInput micTappedWhileWaiting() { return MicTappedWhileWaiting{}; }
    static BubbleInput wordHold() { return WordHold{}; }
    static BubbleInput bodyClicked() { return BodyClicked{}; }
    static BubbleInput closeClicked() { return CloseClicked{}; }
    static BubbleInput mouseEntered() { return MouseEntered{}; }
    static BubbleInput mouseExited() { return MouseExited{}; }
    static BubbleInput tick() { return Tick{}; }

    const Case& value() const { return value_; }

    friend bool operator==(const BubbleInput&, const BubbleInput&) = default;

private:
    Case value_;
};

}  // namespace veska
