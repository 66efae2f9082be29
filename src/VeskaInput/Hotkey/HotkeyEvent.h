/*
 * Carries one keyboard event as a variant of modifier change, key-down or key-up, built by the
 * static factories and taken apart case by case in HotkeyMachine::handle. A modifier change does
 * not say which key moved, so the receiver has to compare it with the set it kept from before.
 */
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

// One keyboard event as the gesture machine sees it. Plain value.
class HotkeyEvent : public VariantCases<HotkeyEvent> {
public:
    // The complete modifier set after the change.
    struct FlagsChanged {
        HotkeyModifiers modifiers;
        friend bool operator==(const FlagsChanged&, const FlagsChanged&) = default;
    };
    struct KeyDown {
        HotkeyCode code;
        friend bool operator==(const KeyDown&, const KeyDown&) = default;
    };
    struct KeyUp {
        HotkeyCode code;
        friend bool operator==(const KeyUp&, const KeyUp&) = default;
    };
    using Case = std::variant<FlagsChanged, KeyDown, KeyUp>;

    // Implicit, so the factories below can return a bare case. The constraint drops this
    // constructor for types the variant cannot hold, which leaves copying a HotkeyEvent to the
    // copy constructor.
    template <class T>
    requires std::is_constructible_v<Case, T&&> HotkeyEvent(T&& value) : value_(std::forward<T>(value)) {}

    static HotkeyEvent flagsChanged(HotkeyModifiers modifiers) { return FlagsChanged{modifiers}; }
    static HotkeyEvent keyDown(HotkeyCode code) { return KeyDown{code}; }
    static HotkeyEvent keyUp(HotkeyCode code) { return KeyUp{code}; }

    const Case& value() const { return value_; }

    friend bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;

private:
    Case value_;
};

}  // namespace veska
