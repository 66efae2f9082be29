/*
 * Gives gtest readable text for states, paragraph results and effects, so that a failed comparison
 * shows values rather than raw bytes. The overloads sit in the namespace of the printed types
 * because gtest finds PrintTo by argument-dependent lookup. Printing an effect visits its variant
 * and uses the helpers above it for nested values.
 */
#pragma once

// Readable gtest failure output for the take machine's values; a state prints its own description().

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "VeskaCore/Model/ParaMiss.h"
#include "VeskaCore/StateMachine/TakeEffect.h"
#include "VeskaCore/StateMachine/TakeState.h"

namespace veska {

// An absent text prints without quotes, so it can't be confused with an empty one, which prints as
// two quotes.
inline void printOptionalText(const std::optional<std::string>& text, std::ostream* os) {
    if (text) {
        *os << '"' << *text << '"';
    } else {
        *os << "absent";
    }
}

inline void PrintTo(const TakeState& state, std::ostream* os) { *os << state.description(); }

// The result is taken to be one of two kinds: if it holds no paragraphs, the Missed pointer is
// dereferenced without a check. A third kind would need its own branch here.
inline void PrintTo(const ParaResult& result, std::ostream* os) {
    if (const auto* paragraphs = result.as<ParaResult::Paragraphs>()) {
        *os << "paragraphs(\"" << paragraphs->text << "\", " << paragraphs->uncertain.size() << " ranges)";
    } else {
        *os << "missed(" << rawValue(result.as<ParaResult::Missed>()->reason) << ")";
    }
}

// Long payloads are shortened to counts, so two unequal effects can print the same, for example
// two replays of three frames with different audio.
inline void PrintTo(const TakeEffect& effect, std::ostream* os) {
    std::visit(
        [os](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The branch is picked at compile time for each alternative. The last else takes
            // whatever is left, so a new kind of effect prints as stopSending until it gets a
            // branch.
            if constexpr (std::is_same_v<T, TakeEffect::Connect>) {
                *os << "connect(" << value.headers.size() << " headers)";
            } else if constexpr (std::is_same_v<T, TakeEffect::SendStart>) {
                *os << "sendStart(\"" << value.client << "\", " << (value.langs ? value.langs->size() : 0)
                    << " langs, replay " << value.replay << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::SendAudio>) {
                *os << "sendAudio(seq " << value.frame.seq << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::ReplayBuffer>) {
                *os << "replayBuffer(" << value.frames.size() << " frames, " << value.maxRate << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::CloseTransport>) {
                *os << "closeTransport(" << value.code << ", ";
                printOptionalText(value.reason, os);
                *os << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::ScheduleRetry>) {
                *os << "scheduleRetry(" << value.delayMs << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::UpdateText>) {
                *os << "updateText";
            } else if constexpr (std::is_same_v<T, TakeEffect::QueueProgress>) {
                *os << "queueProgress(" << value.position << ", " << value.ahead << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::Completed>) {
                *os << "completed(\"" << value.finalText << "\")";
            } else if constexpr (std::is_same_v<T, TakeEffect::ParaEnded>) {
                *os << "paraEnded(";
                // Reuses the overload for paragraph results, giving for example
                // paraEnded(missed(...)).
                PrintTo(value.result, os);
                *os << ")";
            } else if constexpr (std::is_same_v<T, TakeEffect::Failed>) {
                *os << "failed(\"" << value.reason << "\")";
            } else if constexpr (std::is_same_v<T, TakeEffect::SendStop>) {
                *os << "sendStop";
            } else if constexpr (std::is_same_v<T, TakeEffect::ClearInterim>) {
                *os << "clearInterim";
            } else {
                *os << "stopSending";
            }
        },
        effect.value());
}

}  // namespace veska
