#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaInput/Focus/FocusSnapshot.h"
#include "VeskaInput/Insertion/AXTextProbe.h"

namespace veska {

// An element of another application's accessibility tree, held only to be handed back to the layer that made
// it. Opaque; may be dropped on any thread.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using AccessibleElementRef = std::shared_ptr<const AccessibleElement>;

// What one attempt to replace the focused element's selection found, step by step. A step runs only when the one
// before it allows: what did not run is absent (or false).
struct AXSetAttempt {
    // The focused element; none when nothing is focused, and then nothing else ran.
    std::optional<AccessibleElementRef> element;
    // Secure keyboard input is on, or the element is a secure text field: nothing after this ran.
    bool secure = false;
    // Whether the selected text can be replaced, asked only when a set was wanted; none when the question
    // failed. Unless true, nothing after this ran.
    std::optional<bool> settable;
    // The field just before the set.
    AXTextProbe before;
    // The set's error code (AccessibilityError); none when no set was tried.
    std::optional<std::int32_t> error;
    // The field just after the set: read after a success, and after an error only when asked to.
    std::optional<AXTextProbe> after;
};

// The accessibility interface of the desktop, as the insertion side uses it.
//
// Thread: call from one executor, the main one or, where the layer has a thread of its own, that thread's (a
// final's insertion runs there); every awaitable resumes the caller on its own executor and may take a bounded
// while (a slow application answers within the layer's timeout or counts as failed). Errors: reads never
// fail loudly: a read that failed is absent, false or "nothing focused"; only CancelledError escapes, when the
// awaiting task is cancelled. Offsets and lengths are UTF-16 code units whatever the platform counts in.
// Ownership: the caller owns the layer; elements it returns keep what they need alive themselves.
class AccessibilityLayer {
public:
    virtual ~AccessibilityLayer() = default;

    // The platform's system-wide secure keyboard input state (always false where there is none).
    virtual bool secureInputEnabled() = 0;

    // The focused element of the front application, none when nothing has the focus or it cannot be read.
    virtual Awaitable<std::optional<AccessibleElementRef>> focusedElement() = 0;
    // The focus now, with the secure input state.
    virtual Awaitable<FocusSnapshot> snapshot() = 0;
    // The focused element's place relative to a web area.
    virtual Awaitable<WebTreeFacts> webTree() = 0;

    virtual Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) = 0;
    // Whether the element's selected text can be replaced; none when the question itself failed.
    virtual Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) = 0;
    virtual Awaitable<AXTextProbe> probe(AccessibleElementRef element) = 0;
    // Replaces the element's selection (or inserts at its caret) with `text`; 0 on success, otherwise the
    // layer's error code. An error does not prove that nothing landed.
    virtual Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) = 0;
    virtual Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) = 0;

    // Reads the focus and, unless it is secure, and when `set`, replaces its selection with `text` if it can be
    // replaced, probing the field before and after the set (after a failed set only with `probeAfterError`); the
    // steps and what each found are in the result. The default runs the calls above in turn; a layer whose calls
    // each go to another thread and back makes it one trip, since the final's insertion waits on every return.
    virtual Awaitable<AXSetAttempt> setFocusedSelectedText(std::string text, bool set, bool probeAfterError);

    // Asks the application of `pid` to build its accessibility tree by setting the named switch on its
    // application element; 0 on success, otherwise the layer's error code.
    virtual Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) = 0;
};

// Error codes of the accessibility layers.
struct AccessibilityError {
    static constexpr std::int32_t success = 0;
    // The call reached the application, which refused it.
    static constexpr std::int32_t refused = -1;
    // The call did not complete: no answer within the timeout, the element is gone, or the bus failed.
    static constexpr std::int32_t callFailed = -2;
    // The element does not offer the interface the call needs.
    static constexpr std::int32_t unsupported = -3;
    // The platform has no such switch: nothing can be flipped at run time.
    static constexpr std::int32_t attributeUnsupported = -4;
};

// Where the desktop has no accessibility bus to reach: nothing is ever focused, every read is absent, every
// request fails with AccessibilityError::callFailed, and no call waits. Thread: any; never throws.
class UnavailableAccessibilityLayer final : public AccessibilityLayer, public Unavailable {
public:
    using Unavailable::Unavailable;

    bool secureInputEnabled() override { return false; }
    Awaitable<std::optional<AccessibleElementRef>> focusedElement() override;
    Awaitable<FocusSnapshot> snapshot() override;
    Awaitable<WebTreeFacts> webTree() override;
    Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) override;
    Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) override;
    Awaitable<AXTextProbe> probe(AccessibleElementRef element) override;
    Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) override;
    Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) override;
    Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) override;
};

}  // namespace veska
