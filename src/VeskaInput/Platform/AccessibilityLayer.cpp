#include "VeskaInput/Platform/AccessibilityLayer.h"

#include <asio/awaitable.hpp>

namespace veska {

Awaitable<std::optional<AccessibleElementRef>> UnavailableAccessibilityLayer::focusedElement() {
    co_return std::nullopt;
}

Awaitable<FocusSnapshot> UnavailableAccessibilityLayer::snapshot() { co_return FocusSnapshot{}; }

Awaitable<WebTreeFacts> UnavailableAccessibilityLayer::webTree() { co_return WebTreeFacts{}; }

Awaitable<std::optional<std::string>> UnavailableAccessibilityLayer::subrole(AccessibleElementRef) {
    co_return std::nullopt;
}

Awaitable<std::optional<bool>> UnavailableAccessibilityLayer::isSelectedTextSettable(AccessibleElementRef) {
    co_return std::nullopt;
}

Awaitable<AXTextProbe> UnavailableAccessibilityLayer::probe(AccessibleElementRef) { co_return AXTextProbe{}; }

Awaitable<std::int32_t> UnavailableAccessibilityLayer::setSelectedText(AccessibleElementRef, std::string) {
    co_return AccessibilityError::callFailed;
}

Awaitable<std::optional<std::int32_t>> UnavailableAccessibilityLayer::processId(AccessibleElementRef) {
    co_return std::nullopt;
}

Awaitable<std::int32_t> UnavailableAccessibilityLayer::requestTree(std::int32_t, std::string) {
    co_return AccessibilityError::callFailed;
}

}  // namespace veska
