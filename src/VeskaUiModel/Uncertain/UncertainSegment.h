#pragma once

#include <string>
#include <utility>

namespace veska {

// One run of a text, shown plain or marked as uncertain (underlined by the views).
struct UncertainSegment {
    std::string text;
    bool uncertain = false;

    UncertainSegment() = default;
    UncertainSegment(std::string text, bool uncertain) : text(std::move(text)), uncertain(uncertain) {}

    friend bool operator==(const UncertainSegment&, const UncertainSegment&) = default;
};

}  // namespace veska
