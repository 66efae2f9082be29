#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaHub/Hub/HubMessage.h"

namespace veska {

// What the hub router asks its owner to do: send a message to a connection, or tell the application about a
// take (its final was inserted, withdrawn, or inserted after all once withdrawn).
class HubEffect : public VariantCases<HubEffect> {
public:
    struct Send {
        std::int64_t connectionId = 0;
        HubMessage message;
        friend bool operator==(const Send&, const Send&) = default;
    };
    // The editor reported the take inserted while its final was pending.
    struct Done {
        std::string takeId;
        friend bool operator==(const Done&, const Done&) = default;
    };
    // The take's final was withdrawn from its editor: the bubble takes the text back.
    struct ShowBubble {
        std::string takeId;
        friend bool operator==(const ShowBubble&, const ShowBubble&) = default;
    };
    // The editor reported the take inserted after its final had been withdrawn.
    struct CloseBubble {
        std::string takeId;
        friend bool operator==(const CloseBubble&, const CloseBubble&) = default;
    };
    using Case = std::variant<Send, Done, ShowBubble, CloseBubble>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> HubEffect(T&& value) : value_(std::forward<T>(value)) {}

    static HubEffect send(std::int64_t connectionId, HubMessage message) {
        return Send{connectionId, std::move(message)};
    }
    static HubEffect done(std::string takeId) { return Done{std::move(takeId)}; }
    static HubEffect showBubble(std::string takeId) { return ShowBubble{std::move(takeId)}; }
    static HubEffect closeBubble(std::string takeId) { return CloseBubble{std::move(takeId)}; }

    const Case& value() const { return value_; }

    friend bool operator==(const HubEffect&, const HubEffect&) = default;

private:
    Case value_;
};

}  // namespace veska
