#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Support/Json.h"
#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"
#include "VeskaInput/Shortcut/KeyComboProblem.h"

namespace veska {

// One key combination of the combo shortcut: a virtual key code (see KeyCodeTable), the raw modifier bits and
// the name shown for the key. Stored inside the settings as {"keyCode", "modifiers", "keyName"}, all three
// required. Decoding keeps the stored modifier bits as they are (stored settings are outside input: a combo
// with bits outside the allowed set decodes, and problem() or the hot-key layer judges it); only the
// constructor masks them. Plain value.
class KeyCombo {
public:
    // The default combination (what defaultCombo() gives), so records holding a KeyCombo can be decoded.
    KeyCombo();
    // Keeps only the allowed modifier bits.
    KeyCombo(std::uint16_t keyCode, std::uint64_t modifiers, std::string keyName);

    // Control+Option+Space (Ctrl+Alt+Space).
    static KeyCombo defaultCombo();
    // Control, option, command and shift (raw 30); Fn is not allowed in a combination.
    static constexpr HotkeyModifiers allowedModifiers{30};
    // Display names of the named keys, by virtual key code.
    static const std::map<std::uint16_t, std::string_view>& namedKeys();

    std::uint16_t keyCode() const { return keyCode_; }
    std::uint64_t modifiers() const { return modifiers_; }
    HotkeyModifiers mods() const { return {modifiers_}; }
    const std::string& keyName() const { return keyName_; }
    HotkeyCode code() const { return {keyCode_}; }

    // The modifier names present, in the order Ctrl, Alt, Shift, Super, then the key name, joined by "+":
    // "Ctrl+Alt+Space", "Shift+Super+K".
    std::string display() const;
    // The first problem that applies, if any.
    std::optional<KeyComboProblem> problem() const;

    // The name for a key the user pressed: the named-key entry for the code; else the typed characters
    // trimmed of white space and line breaks and upper-cased, when that leaves something; else "Key <code>".
    static std::string keyName(std::uint16_t keyCode, std::optional<std::string_view> characters);

    static KeyCombo readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;
    // Decodes a stored combination from JSON text; any fault (missing or mistyped member) fails the whole.
    static JsonResult<KeyCombo> decode(std::string_view bytes);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;

private:
    struct Unmasked {};
    KeyCombo(Unmasked, std::uint16_t keyCode, std::uint64_t modifiers, std::string keyName)
        : keyCode_(keyCode), modifiers_(modifiers), keyName_(std::move(keyName)) {}

    std::uint16_t keyCode_ = 0;
    std::uint64_t modifiers_ = 0;
    std::string keyName_;
};

}  // namespace veska
