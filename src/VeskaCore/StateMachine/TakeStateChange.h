#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Audio/SpeechMeter.h"
#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Reducer/RenderedOutput.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// What the take controller publishes on its event stream. A plain value, safe to copy between threads.
// Each change carries what a consumer needs to act on it, read on the controller's strand when it was
// published: a consumer never asks the controller back (an await in which the take may move on).
class TakeStateChange : public VariantCases<TakeStateChange> {
public:
    // Whether the service is to send the final again as paragraphs after it.
    enum class Paragraphs : std::uint8_t { notAwaited, awaited };
    // Whether the user may retry a failed take (its audio is kept for the replay).
    enum class Retry : std::uint8_t { refused, allowed };
    // Whether a write of the take's recording succeeded.
    enum class Stored : std::uint8_t { saved, notSaved };

    // Published only when from and to differ.
    struct StateChanged {
        TakeState from;
        TakeState to;
        friend bool operator==(const StateChanged&, const StateChanged&) = default;
    };
    struct TextUpdated {
        RenderedOutput output;
        friend bool operator==(const TextUpdated&, const TextUpdated&) = default;
    };
    struct QueueProgress {
        std::uint32_t position = 0;
        std::uint32_t ahead = 0;
        friend bool operator==(const QueueProgress&, const QueueProgress&) = default;
    };
    struct LanguageIdentified {
        std::string language;
        friend bool operator==(const LanguageIdentified& a, const LanguageIdentified& b);
    };
    // The final text (may be empty), the service's uncertain spans of its final ([start, end) in UTF-16 code
    // units, sorted, without overlaps), whether paragraphs follow, and the speech meter's verdict on the take's
    // audio (every frame the take was given). Two completions compare equal by what the service said: the
    // verdict describes the audio, not the final, and is read on its own.
    struct Completed {
        std::string finalText;
        std::vector<std::vector<std::int64_t>> uncertainSpans;
        Paragraphs paragraphs = Paragraphs::notAwaited;
        SpeechVerdict speech;
        friend bool operator==(const Completed& a, const Completed& b);
    };
    struct ParaEnded {
        ParaResult result;
        friend bool operator==(const ParaEnded&, const ParaEnded&) = default;
    };
    // The failure's text, whether it may be retried, the service's failure code ("client_outdated", …) and,
    // for an outdated client, the service's notice.
    struct Failed {
        std::string errorDescription;
        Retry retry = Retry::refused;
        std::optional<std::string> code;
        std::optional<ApiInfo> apiInfo;
        friend bool operator==(const Failed& a, const Failed& b);
    };
    // The take reached its ten-minute cap and is being stopped; published once per take, after the state
    // change the cap caused.
    struct CapReached {
        friend bool operator==(CapReached, CapReached) = default;
    };
    // Whether the take's recording is on disk now that a card says it is (the take began waiting, awaits a
    // retry after the stop, or failed in a way the user may retry): published after each such write, and
    // only when one was made (a policy that keeps no audio writes none for a retry).
    struct RecordingStored {
        Stored stored = Stored::saved;
        friend bool operator==(RecordingStored, RecordingStored) = default;
    };

    using Case = std::variant<StateChanged, TextUpdated, QueueProgress, LanguageIdentified, Completed, ParaEnded,
                              Failed, CapReached, RecordingStored>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> TakeStateChange(T&& value) : value_(std::forward<T>(value)) {}

    static TakeStateChange stateChanged(TakeState from, TakeState to) {
        return StateChanged{std::move(from), std::move(to)};
    }
    static TakeStateChange textUpdated(RenderedOutput output) { return TextUpdated{std::move(output)}; }
    static TakeStateChange queueProgress(std::uint32_t position, std::uint32_t ahead) {
        return QueueProgress{position, ahead};
    }
    static TakeStateChange languageIdentified(std::string language) { return LanguageIdentified{std::move(language)}; }
    static TakeStateChange completed(std::string finalText, std::vector<std::vector<std::int64_t>> uncertainSpans = {},
                                     Paragraphs paragraphs = Paragraphs::notAwaited, SpeechVerdict speech = {}) {
        return Completed{std::move(finalText), std::move(uncertainSpans), paragraphs, std::move(speech)};
    }
    static TakeStateChange paraEnded(ParaResult result) { return ParaEnded{std::move(result)}; }
    static TakeStateChange failed(std::string errorDescription, Retry retry = Retry::refused,
                                  std::optional<std::string> code = std::nullopt,
                                  std::optional<ApiInfo> apiInfo = std::nullopt) {
        return Failed{std::move(errorDescription), retry, std::move(code), std::move(apiInfo)};
    }
    static TakeStateChange capReached() { return CapReached{}; }
    static TakeStateChange recordingStored(Stored stored) { return RecordingStored{stored}; }

    const Case& value() const { return value_; }

    friend bool operator==(const TakeStateChange&, const TakeStateChange&) = default;

private:
    Case value_;
};

}  // namespace veska
