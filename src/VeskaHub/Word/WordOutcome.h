#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// Why a take's text stayed in the bubble. The hub knows no interface texts: whoever shows a note shows the
// interface text (UiString) of the same name.
enum class WordNote : std::uint8_t {
    wordAutomationHint,   // Word refused to be controlled
    wordCheck,            // the read-back shows a change that does not match
    wordOtherWindow,      // the take's document is too short and no longer in front
    wordMayAlsoBeInWord,  // the outcome stayed open
};

// What became of one take given to the Word insert queue: a final inserted or bubble, possibly preceded by
// holding notices (the take waits for another job, or its insert is being verified). A bubble's note says why
// the text stayed there.
class WordOutcome : public VariantCases<WordOutcome> {
public:
    struct Inserted {
        std::string takeId;
        friend bool operator==(const Inserted&, const Inserted&) = default;
    };
    struct Holding {
        std::string takeId;
        friend bool operator==(const Holding&, const Holding&) = default;
    };
    struct Bubble {
        std::string takeId;
        std::optional<WordNote> note;
        friend bool operator==(const Bubble&, const Bubble&) = default;
    };
    using Case = std::variant<Inserted, Holding, Bubble>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> WordOutcome(T&& value) : value_(std::forward<T>(value)) {}

    const std::string& takeId() const {
        return std::visit([](const auto& outcome) -> const std::string& { return outcome.takeId; }, value_);
    }

    const Case& value() const { return value_; }
    friend bool operator==(const WordOutcome&, const WordOutcome&) = default;

private:
    Case value_;
};

}  // namespace veska
