#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Model/ParaMiss.h"
#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// The outcome of a take's paragraph text: the text itself, or why there is none. Immutable value.
class ParaResult : public VariantCases<ParaResult> {
public:
    // text is trimmed; uncertain holds [start, end) ranges in UTF-16 units of that text, valid, sorted and
    // without overlaps.
    struct Paragraphs {
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        // Texts compare by canonical equivalence.
        friend bool operator==(const Paragraphs& a, const Paragraphs& b);
    };
    struct Missed {
        ParaMiss reason = ParaMiss::mismatch;
        friend bool operator==(const Missed&, const Missed&) = default;
    };
    using Case = std::variant<Paragraphs, Missed>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> ParaResult(T&& value) : value_(std::forward<T>(value)) {}

    static ParaResult paragraphs(std::string text, std::vector<std::vector<std::int64_t>> uncertain) {
        return Paragraphs{std::move(text), std::move(uncertain)};
    }
    static ParaResult missed(ParaMiss reason) { return Missed{reason}; }

    const Case& value() const { return value_; }

    friend bool operator==(const ParaResult&, const ParaResult&) = default;

private:
    Case value_;
};

}  // namespace veska
