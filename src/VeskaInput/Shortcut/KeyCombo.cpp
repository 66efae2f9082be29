/*
 * Keeps a key code, modifier bits and a shown name together, and turns them into display text,
 * JSON and a verdict on whether the combination may be used. The public constructor masks the
 * modifier bits, while readJson() takes them unmasked, and neither consults problem(), so a caller
 * has to ask it separately. The name is stored rather than looked up again: display() prints what
 * was given or decoded, even if namedKeys() says otherwise for that code.
 */
#include "VeskaInput/Shortcut/KeyCombo.h"

#include <array>
#include <utility>

#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace key_combo_detail {

struct Reserved {
    std::uint16_t keyCode;
    HotkeyModifiers modifiers;
};

// Combinations the desktop keeps for itself, compared by key code and exact modifier set.
constexpr std::array<Reserved, 5> kReserved{{
    {49, HotkeyModifiers::command},
    {49, HotkeyModifiers::option | HotkeyModifiers::command},
    {49, HotkeyModifiers::control},
    {49, HotkeyModifiers::control | HotkeyModifiers::command},
    {48, HotkeyModifiers::command},
}};

}  // namespace key_combo_detail

// defaultCombo() has to build its value with the three-argument constructor; using this one there
// would recurse without end.
KeyCombo::KeyCombo() : KeyCombo(defaultCombo()) {}

// Bits outside the mask are dropped silently: modifiers 33 (32 + 1) masked with 30 leaves 0, which
// problem() then reports as needsModifier.
KeyCombo::KeyCombo(std::uint16_t keyCode, std::uint64_t modifiers, std::string keyName)
    : keyCode_(keyCode), modifiers_(modifiers & allowedModifiers.rawValue), keyName_(std::move(keyName)) {}

KeyCombo KeyCombo::defaultCombo() {
    return KeyCombo(HotkeyCode::space.rawValue, (HotkeyModifiers::control | HotkeyModifiers::option).rawValue, "Space");
}

const std::map<std::uint16_t, std::string_view>& KeyCombo::namedKeys() {
    // Built once, on the first call; the views point at string literals, so they stay valid for
    // the whole run.
    static const std::map<std::uint16_t, std::string_view> names{
        {49, "Space"},    {36, "Return"}, {48, "Tab"},        {51, "Delete"},  {117, "\u2326"}, {53, "Esc"},
        {116, "Page Up"}, {122, "F1"},    {123, "\u2190"},    {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
        {115, "Home"},    {119, "End"},   {121, "Page Down"}, {101, "F9"},     {120, "F2"},     {99, "F3"},
        {118, "F4"},      {96, "F5"},     {97, "F6"},         {98, "F7"},      {100, "F8"},     {109, "F10"},
        {103, "F11"},     {111, "F12"},
    };
    return names;
}

std::string KeyCombo::display() const {
    // The names of the keys as a Linux keyboard labels them: option is Alt, command is Super.
    static constexpr std::array<std::pair<HotkeyModifiers, std::string_view>, 4> kModifierNames{{
        {HotkeyModifiers::control, "Ctrl+"},
        {HotkeyModifiers::option, "Alt+"},
        {HotkeyModifiers::shift, "Shift+"},
        {HotkeyModifiers::command, "Super+"},
    }};
    std::string out;
    const HotkeyModifiers set = mods();
    for (const auto& [modifier, name] : kModifierNames) {
        if (set.contains(modifier)) {
            out += name;
        }
    }
    out += keyName_;
    return out;
}

std::optional<KeyComboProblem> KeyCombo::problem() const {
    const HotkeyModifiers set = mods();
    // Shift alone does not count, since Shift with a letter is ordinary typing: Shift+K ends here,
    // Shift+Super+K goes on.
    if (!set.intersects(HotkeyModifiers::control | HotkeyModifiers::option | HotkeyModifiers::command)) {
        return KeyComboProblem::needsModifier;
    }
    for (const auto& reserved : key_combo_detail::kReserved) {
        // The whole set must match, so one more modifier makes another combination: Super with key
        // 49 is reserved, Shift+Super with key 49 is not.
        if (reserved.keyCode == keyCode_ && reserved.modifiers == set) {
            return KeyComboProblem::reservedBySystem;
        }
    }
    return std::nullopt;
}

std::string KeyCombo::keyName(std::uint16_t keyCode, std::optional<std::string_view> characters) {
    const auto& names = namedKeys();
    // The table goes first because some keys type only white space: code 49 with " " gives "Space"
    // here, but would trim to nothing below.
    if (const auto it = names.find(keyCode); it != names.end()) {
        return std::string(it->second);
    }
    const std::string trimmed = unicode::trimmedWhitespaceAndNewlines(characters.value_or(std::string_view{}));
    if (!trimmed.empty()) {
        return unicode::uppercasedRoot(trimmed);
    }
    // Reached when there are no characters or only white space, so the name is never empty: code
    // 200 without characters gives "Key 200".
    return "Key " + std::to_string(keyCode);
}

KeyCombo KeyCombo::readJson(JsonObjectReader& reader) {
    const auto keyCode = reader.required<std::uint16_t>("keyCode");
    const auto modifiers = reader.required<std::uint64_t>("modifiers");
    auto keyName = reader.required<std::string>("keyName");
    // The tag picks the private constructor, so stored modifiers of 31 stay 31 and are written
    // back as 31, where the public one would make them 30.
    return KeyCombo(Unmasked{}, keyCode, modifiers, std::move(keyName));
}

void KeyCombo::writeJson(JsonObjectWriter& writer) const {
    writer.field("keyCode", keyCode_).field("modifiers", modifiers_).field("keyName", keyName_);
}

JsonResult<KeyCombo> KeyCombo::decode(std::string_view bytes) { return decodeJsonRecord<KeyCombo>(bytes); }

}  // namespace veska
