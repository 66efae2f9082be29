/*
 * Turns a problem, a state or an effect into one short line of text, such as final("Hi there"),
 * through three PrintTo overloads. gtest finds them by argument-dependent lookup, so they must
 * stay in the namespace of the types they print and be visible wherever a test compares those
 * types. Each overload visits the variant behind value() and picks a format by the type of the
 * alternative it holds. The state printer hands its card on to the problem printer.
 */
#pragma once

// Readable gtest failure output for the bubble machine's values. Test-only: the product defines no text form of
// a state.

#include <ostream>
#include <type_traits>
#include <variant>

#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/Bubble/BubbleState.h"

namespace veska {

// The kind of a terminal problem is cast to int, so a failure shows its number and not a name.
inline void PrintTo(const BubbleProblem& problem, std::ostream* os) {
    std::visit(
        [os](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The branches are chosen at compile time because they read members that only some
            // alternatives have; with a plain if, value.busy would have to compile for Terminal
            // too. T is decayed so that the const reference does not defeat is_same_v. The last
            // else takes whatever alternative is left, so a new one without its own branch would
            // print as updateNeeded.
            if constexpr (std::is_same_v<T, BubbleProblem::Waiting>) {
                *os << "waiting(busy: " << value.busy << ")";
            } else if constexpr (std::is_same_v<T, BubbleProblem::WaitingConfirm>) {
                *os << "waitingConfirm(busy: " << value.busy << ")";
            } else if constexpr (std::is_same_v<T, BubbleProblem::Retrying>) {
                *os << "retrying(unavailable: " << value.unavailable << ", seconds: " << value.seconds << ")";
            } else if constexpr (std::is_same_v<T, BubbleProblem::Terminal>) {
                *os << "terminal(" << static_cast<int>(value.kind) << ")";
            } else if constexpr (std::is_same_v<T, BubbleProblem::FailedRetryable>) {
                *os << "failedRetryable";
            } else if constexpr (std::is_same_v<T, BubbleProblem::NotSaved>) {
                *os << "notSaved";
            } else if constexpr (std::is_same_v<T, BubbleProblem::MicAccessOff>) {
                *os << "micAccessOff";
            } else {
                *os << "updateNeeded";
            }
        },
        problem.value());
}

// Times appear as raw milliseconds. A fade made by InsertFade::inserted(7, true) reads "fade start
// 7 total 10000 solid 500", and the word hovered follows only while that flag is set.
inline void PrintTo(const BubbleState& state, std::ostream* os) {
    std::visit(
        [os](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BubbleState::Live>) {
                *os << "live(\"" << value.committed << "\", \"" << value.tentative << "\", \"" << value.status << "\")";
            } else if constexpr (std::is_same_v<T, BubbleState::Final>) {
                *os << "final(\"" << value.text << "\")";
            } else if constexpr (std::is_same_v<T, BubbleState::Copied>) {
                *os << "copied(\"" << value.text << "\", until " << value.untilMs << ")";
            } else if constexpr (std::is_same_v<T, BubbleState::Inserted>) {
                *os << "inserted(\"" << value.text << "\", \"" << value.status << "\", fade start "
                    << value.fade.startMs << " total " << value.fade.totalMs << " solid " << value.fade.solidMs
                    << (value.fade.hovered ? " hovered" : "") << ")";
            } else if constexpr (std::is_same_v<T, BubbleState::NoText>) {
                *os << "noText(until " << value.untilMs << ")";
            } else if constexpr (std::is_same_v<T, BubbleState::Problem>) {
                *os << "problem(";
                // Overload resolution picks the problem printer here, so the card's own text ends
                // up nested inside the parentheses of problem(...).
                PrintTo(value.problem, os);
                *os << ")";
            } else {
                *os << "hidden";
            }
        },
        state.value());
}

inline void PrintTo(const BubbleEffect& effect, std::ostream* os) {
    std::visit(
        [os](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // Copy is the one effect printed with data; the others are told apart by name alone,
            // and the last else stands for the update page.
            if constexpr (std::is_same_v<T, BubbleEffect::Copy>) {
                *os << "copy(\"" << value.text << "\")";
            } else if constexpr (std::is_same_v<T, BubbleEffect::Retry>) {
                *os << "retry";
            } else if constexpr (std::is_same_v<T, BubbleEffect::Discard>) {
                *os << "discard";
            } else if constexpr (std::is_same_v<T, BubbleEffect::DiscardAndStartNew>) {
                *os << "discardAndStartNew";
            } else if constexpr (std::is_same_v<T, BubbleEffect::OpenMicrophoneSettings>) {
                *os << "openMicrophoneSettings";
            } else {
                *os << "openUpdateURL";
            }
        },
        effect.value());
}

}  // namespace veska
