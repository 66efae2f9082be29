#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// How the final insertion proceeds: a blind paste into the front process, or an insert into the focused field
// (with the paragraph text or not). Plain value.
class ParaInsertPath : public VariantCases<ParaInsertPath> {
public:
    struct PasteToFront {
        std::int32_t pid = 0;
        friend bool operator==(const PasteToFront&, const PasteToFront&) = default;
    };
    struct Insert {
        bool paragraphs = false;
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    using Case = std::variant<PasteToFront, Insert>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> ParaInsertPath(T&& value) : value_(std::forward<T>(value)) {}

    static ParaInsertPath pasteToFront(std::int32_t pid) { return PasteToFront{pid}; }
    static ParaInsertPath insert(bool paragraphs) { return Insert{paragraphs}; }

    const Case& value() const { return value_; }

    friend bool operator==(const ParaInsertPath&, const ParaInsertPath&) = default;

private:
    Case value_;
};

}  // namespace veska
