#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/JsonError.h"
#include "VeskaInput/FinalRouting/UiPhase.h"
#include "VeskaInput/Shortcut/KeyCombo.h"
#include "VeskaInput/Shortcut/ShortcutKind.h"

namespace veska {

// The user's whole configuration in one value, stored as JSON under defaultsKey. Decoding never loses the
// whole record for one bad field: each member that is missing, null, of the wrong type or naming no case
// takes its default. Plain value; equality compares every field.
struct AppSettings {
    static constexpr std::string_view defaultsKey = "veska.settings.v1";
    static constexpr std::size_t maxLanguages = 3;
    // The language codes the service is known to detect, in the order the settings window lists them.
    static constexpr std::array<std::string_view, 26> compiledLanguages{
        "en", "es", "ru", "ja", "uk", "bg", "hr", "cs", "da", "nl", "et", "fi", "fr",
        "de", "el", "hu", "it", "lv", "lt", "pl", "pt", "ro", "sk", "sl", "sv", "ca"};
    // The local hub is built but never started, so its switch is stored and shown nowhere.
    static constexpr bool hubAvailable = false;

    // The built-in service origin as text (the build's configured origin).
    static const std::string& defaultServer();

    bool insertIntoFocusedField = true;
    std::vector<std::string> languages;
    StorageOption storage = StorageOption::keepTextOnly;
    bool startAtLogin = true;
    std::string serverURL = defaultServer();
    std::optional<std::uint32_t> micScreenID;
    // 0 is the lowest and 1 the highest position in the display's visible frame; stored as read.
    static constexpr double defaultMicRelativeY = 0.5;
    double micRelativeY = defaultMicRelativeY;
    bool showMicOnScreen = false;
    bool touchBarButton = true;
    ShortcutKind shortcut = ShortcutKind::combo;
    KeyCombo combo = KeyCombo::defaultCombo();
    bool hubEnabled = false;
    bool wordDirect = true;
    bool wordMarkUncertain = true;

    bool hubActive() const { return false; }

    // The languages of a take's start message: none when no language is chosen (the service's default),
    // otherwise at most the first three.
    std::optional<std::vector<std::string>> startLangs() const;

    // Removes the first occurrence of code when chosen, else appends it while fewer than three are chosen.
    void toggleLanguage(std::string_view code);

    UiPhase phase() const { return insertIntoFocusedField ? UiPhase::finalIntoField : UiPhase::finalInBubble; }

    // The languages a first run starts with: the user's first preferred language when `supported` holds it
    // (and it is not English), followed by "en". Tags may use "-" or "_" ("pt_BR", "de-DE").
    static std::vector<std::string> firstLaunchLanguages(std::span<const std::string> preferred,
                                                         std::span<const std::string_view> supported);

    // Fails only when the bytes are not a JSON document whose top level is an object (the caller then uses
    // the defaults). A record stored before the storage option existed carries its "retention" policy over.
    static JsonResult<AppSettings> decode(std::string_view bytes);

    // Compact JSON, members in field order, micScreenID only when present. Text that is not valid UTF-8 is
    // written repaired (U+FFFD) and a micRelativeY that is not finite as its default, so a stray value never
    // stops later saves; the only failure left is a combination whose stored key name cannot be written.
    JsonResult<std::string> encode() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace veska
