#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaUiModel/Bubble/BubbleProblem.h"
#include "VeskaUiModel/Bubble/InsertFade.h"

namespace veska {

// What the bubble shows. Compared byte for byte, so the store republishes only real changes. A plain value.
class BubbleState : public VariantCases<BubbleState> {
public:
    // Recording or waiting for text, with a status line.
    struct Live {
        std::string committed;
        std::string tentative;
        std::string status;
        friend bool operator==(const Live&, const Live&) = default;
    };
    // The final text, waiting to be copied or inserted.
    struct Final {
        std::string text;
        friend bool operator==(const Final&, const Final&) = default;
    };
    // Just copied; shown until untilMs.
    struct Copied {
        std::string text;
        std::uint64_t untilMs = 0;
        friend bool operator==(const Copied&, const Copied&) = default;
    };
    // The text went into another application and fades out.
    struct Inserted {
        std::string text;
        std::string status;
        InsertFade fade;
        friend bool operator==(const Inserted&, const Inserted&) = default;
    };
    // "No text came back" until untilMs.
    struct NoText {
        std::uint64_t untilMs = 0;
        friend bool operator==(const NoText&, const NoText&) = default;
    };
    struct Problem {
        BubbleProblem problem;
        friend bool operator==(const Problem&, const Problem&) = default;
    };
    struct Hidden {
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };

    using Case = std::variant<Live, Final, Copied, Inserted, NoText, Problem, Hidden>;

    BubbleState() : value_(Hidden{}) {}
    template <class T>
    requires std::is_constructible_v<Case, T&&> BubbleState(T&& value) : value_(std::forward<T>(value)) {}

    static BubbleState live(std::string committed, std::string tentative, std::string status) {
        return Live{std::move(committed), std::move(tentative), std::move(status)};
    }
    static BubbleState final(std::string text) { return Final{std::move(text)}; }
    static BubbleState copied(std::string text, std::uint64_t untilMs) { return Copied{std::move(text), untilMs}; }
    static BubbleState inserted(std::string text, std::string status, InsertFade fade) {
        return Inserted{std::move(text), std::move(status), fade};
    }
    static BubbleState noText(std::uint64_t untilMs) { return NoText{untilMs}; }
    static BubbleState problem(BubbleProblem problem) { return Problem{std::move(problem)}; }
    static BubbleState hidden() { return Hidden{}; }

    const Case& value() const { return value_; }

    friend bool operator==(const BubbleState&, const BubbleState&) = default;

private:
    Case value_;
};

}  // namespace veska
