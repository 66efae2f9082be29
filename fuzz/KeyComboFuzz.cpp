// Stored key combinations come back from the settings file, which anything may have written. A decoded
// combination must encode and decode to itself, keep its stored modifier bits, and show and judge itself
// without failing; masking it through the initialiser must leave only allowed bits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaInput/Hotkey/KeyCodeTable.h"
#include "VeskaInput/Shortcut/KeyCombo.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using veska::KeyCombo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto combo = KeyCombo::decode(text);
    if (!combo) {
        return 0;
    }
    const auto encoded = veska::encodeJsonRecord(*combo);
    check(encoded.ok());
    const auto again = KeyCombo::decode(*encoded);
    check(again.ok() && *again == *combo);

    check(combo->display().ends_with(combo->keyName()));
    (void)combo->problem();
    (void)veska::KeyCodeTable::xKeycode(combo->code());

    const KeyCombo masked(combo->keyCode(), combo->modifiers(), combo->keyName());
    check((masked.modifiers() & ~KeyCombo::allowedModifiers.rawValue) == 0);
    check((masked.modifiers() & KeyCombo::allowedModifiers.rawValue) ==
          (combo->modifiers() & KeyCombo::allowedModifiers.rawValue));
    return 0;
}
