#include "VeskaInput/Platform/AccessibilityLayer.h"

#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaInput/FinalRouting/FocusInfo.h"

namespace veska {

Awaitable<AXSetAttempt> AccessibilityLayer::setFocusedSelectedText(std::string text, bool set, bool probeAfterError) {
    AXSetAttempt attempt;
    attempt.element = co_await focusedElement();
    if (!attempt.element) {
        co_return attempt;
    }
    const AccessibleElementRef element = *attempt.element;
    if (secureInputEnabled()) {
        attempt.secure = true;
        co_return attempt;
    }
    const std::optional<std::string> role = co_await subrole(element);
    if (role && *role == FocusInfo::secureSubrole) {
        attempt.secure = true;
        co_return attempt;
    }
    if (!set) {
        co_return attempt;
    }
    attempt.settable = co_await isSelectedTextSettable(element);
    if (!attempt.settable.value_or(false)) {
        co_return attempt;
    }
    attempt.before = co_await probe(element);
    const std::int32_t error = co_await setSelectedText(element, std::move(text));
    attempt.error = error;
    if (error == AccessibilityError::success || probeAfterError) {
        const AXTextProbe after = co_await probe(element);
        attempt.after = after;
    }
    co_return attempt;
}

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
