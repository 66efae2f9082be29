#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// What the bubble asks the shell to do; the shell carries it out and never feeds an input back while it does.
class BubbleEffect : public VariantCases<BubbleEffect> {
public:
    // Put the text on the clipboard as plain text.
    struct Copy {
        std::string text;
        friend bool operator==(const Copy&, const Copy&) = default;
    };
    // Ask the take controller to retry now.
    struct Retry {
        friend bool operator==(const Retry&, const Retry&) = default;
    };
    // Ask the take controller to discard the take and its held recording.
    struct Discard {
        friend bool operator==(const Discard&, const Discard&) = default;
    };
    // Discard as above, then start a new take from the microphone icon.
    struct DiscardAndStartNew {
        friend bool operator==(const DiscardAndStartNew&, const DiscardAndStartNew&) = default;
    };
    struct OpenMicrophoneSettings {
        friend bool operator==(const OpenMicrophoneSettings&, const OpenMicrophoneSettings&) = default;
    };
    // The stored notice's update page, else the built-in one.
    struct OpenUpdateURL {
        friend bool operator==(const OpenUpdateURL&, const OpenUpdateURL&) = default;
    };

    using Case = std::variant<Copy, Retry, Discard, DiscardAndStartNew, OpenMicrophoneSettings, OpenUpdateURL>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> BubbleEffect(T&& value) : value_(std::forward<T>(value)) {}

    static BubbleEffect copy(std::string text) { return Copy{std::move(text)}; }
    static BubbleEffect retry() { return Retry{}; }
    static BubbleEffect discard() { return Discard{}; }
    static BubbleEffect discardAndStartNew() { return DiscardAndStartNew{}; }
    static BubbleEffect openMicrophoneSettings() { return OpenMicrophoneSettings{}; }
    static BubbleEffect openUpdateURL() { return OpenUpdateURL{}; }

    const Case& value() const { return value_; }

    friend bool operator==(const BubbleEffect&, const BubbleEffect&) = default;

private:
    Case value_;
};

}  // namespace veska
