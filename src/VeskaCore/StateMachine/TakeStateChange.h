#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Reducer/RenderedOutput.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// What the take controller publishes on its event stream. A plain value, safe to copy between threads.
class TakeStateChange : public VariantCases<TakeStateChange> {
public:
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
    // The final text; may be empty.
    struct Completed {
        std::string finalText;
        friend bool operator==(const Completed& a, const Completed& b);
    };
    struct ParaEnded {
        ParaResult result;
        friend bool operator==(const ParaEnded&, const ParaEnded&) = default;
    };
    struct Failed {
        std::string errorDescription;
        friend bool operator==(const Failed& a, const Failed& b);
    };

    using Case = std::variant<StateChanged, TextUpdated, QueueProgress, LanguageIdentified, Completed,
                              ParaEnded, Failed>;

    template <class T>
        requires std::is_constructible_v<Case, T&&>
    TakeStateChange(T&& value) : value_(std::forward<T>(value)) {}

    static TakeStateChange stateChanged(TakeState from, TakeState to) {
        return StateChanged{std::move(from), std::move(to)};
    }
    static TakeStateChange textUpdated(RenderedOutput output) { return TextUpdated{std::move(output)}; }
    static TakeStateChange queueProgress(std::uint32_t position, std::uint32_t ahead) {
        return QueueProgress{position, ahead};
    }
    static TakeStateChange languageIdentified(std::string language) {
        return LanguageIdentified{std::move(language)};
    }
    static TakeStateChange completed(std::string finalText) { return Completed{std::move(finalText)}; }
    static TakeStateChange paraEnded(ParaResult result) { return ParaEnded{std::move(result)}; }
    static TakeStateChange failed(std::string errorDescription) {
        return Failed{std::move(errorDescription)};
    }

    const Case& value() const { return value_; }

    friend bool operator==(const TakeStateChange&, const TakeStateChange&) = default;

private:
    Case value_;
};

}  // namespace veska
