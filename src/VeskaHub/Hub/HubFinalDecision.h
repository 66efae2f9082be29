#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// The hub router's answer when a take's final text is offered: handed to one connection, no editor able to
// take it (the take may be offered again), or the take was routed before.
class HubFinalDecision : public VariantCases<HubFinalDecision> {
public:
    struct SentTo {
        std::int64_t connectionId = 0;
        friend bool operator==(const SentTo&, const SentTo&) = default;
    };
    struct NoInserter {
        friend bool operator==(NoInserter, NoInserter) = default;
    };
    struct AlreadyRouted {
        friend bool operator==(AlreadyRouted, AlreadyRouted) = default;
    };
    using Case = std::variant<SentTo, NoInserter, AlreadyRouted>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> HubFinalDecision(T&& value) : value_(std::forward<T>(value)) {}

    static HubFinalDecision sentTo(std::int64_t connectionId) { return SentTo{connectionId}; }
    static HubFinalDecision noInserter() { return NoInserter{}; }
    static HubFinalDecision alreadyRouted() { return AlreadyRouted{}; }

    // The chosen connection; absent unless the final was sent.
    std::optional<std::int64_t> inserterId() const {
        if (const auto* sent = std::get_if<SentTo>(&value_)) {
            return sent->connectionId;
        }
        return std::nullopt;
    }

    const Case& value() const { return value_; }

    friend bool operator==(const HubFinalDecision&, const HubFinalDecision&) = default;

private:
    Case value_;
};

}  // namespace veska
