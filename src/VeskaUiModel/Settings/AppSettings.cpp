/*
 * Reads and writes the settings as one JSON object and applies the language rules for first
 * launch, editing and the start of a take. decode() begins with default settings and replaces them
 * field by field, so an entry the reader cannot supply costs only that field; the whole call fails
 * only when the bytes are not JSON or not an object. encode() repairs the language codes, the
 * server URL and the microphone position in what it writes, not in the settings themselves.
 */
#include "VeskaUiModel/Settings/AppSettings.h"

#include <algorithm>
#include <cmath>

#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Retention/RetentionJsonCodecs.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

// The type test must come before get_ref, which throws when the value is not a string. A missing
// or non-string member gives none, and decode() then keeps the default shortcut.
std::optional<ShortcutKind> storedShortcutKind(const JsonObjectReader& reader) {
    const nlohmann::json* value = reader.member("shortcut");
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return shortcutKindFromRawValue(value->get_ref<const std::string&>());
}

// Settings written before the storage option existed kept a retention policy instead.
std::optional<StorageOption> storageFromLegacyRetention(JsonObjectReader& reader) {
    const std::optional<RetentionPolicy> retention = reader.lenient<RetentionPolicy>("retention");
    if (!retention) {
        return std::nullopt;
    }
    // Only untilText becomes text alone; any other policy that could be read keeps the audio as
    // well.
    return *retention == RetentionPolicy::untilText ? StorageOption::keepTextOnly : StorageOption::keepTextAndAudio;
}

// Splits at "-" or "_" and drops empty pieces: "pt_BR" gives "pt" and "BR", "-de" gives "de", and
// "" or "--" gives an empty list, so a caller must check before taking the first piece.
std::vector<std::string> splitLanguageTag(std::string_view tag) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : tag) {
        if (c == '-' || c == '_') {
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
                // A moved-from string is left with an unspecified value, so it is cleared before
                // it collects the next piece.
                piece.clear();
            }
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace

const std::string& AppSettings::defaultServer() {
    // Built once, on the first call, and kept until the program ends, which keeps the returned
    // reference valid for callers.
    static const std::string server = VeskaEndpoints::defaultBaseURL().toString();
    return server;
}

// No chosen language gives none rather than an empty list. decode() accepts a stored list of any
// length, so the cut to the first maxLanguages entries is made here, on a copy.
std::optional<std::vector<std::string>> AppSettings::startLangs() const {
    if (languages.empty()) {
        return std::nullopt;
    }
    const auto count = static_cast<std::ptrdiff_t>(std::min(languages.size(), maxLanguages));
    return std::vector<std::string>(languages.begin(), languages.begin() + count);
}

// Looks for the code before checking the limit, so a full list can still be shortened; a new code
// is silently ignored once the list is full. Only the first match is erased, so a code stored
// twice remains after one call.
void AppSettings::toggleLanguage(std::string_view code) {
    const auto found = std::find(languages.begin(), languages.end(), code);
    if (found != languages.end()) {
        languages.erase(found);
    } else if (languages.size() < maxLanguages) {
        languages.emplace_back(code);
    }
}

// Considers only the first preferred tag and puts its language ahead of English: "de-AT" gives
// "de", "en" when "de" is supported, while "en-GB", an unsupported language or an empty preference
// list gives "en" alone.
std::vector<std::string> AppSettings::firstLaunchLanguages(std::span<const std::string> preferred,
                                                           std::span<const std::string_view> supported) {
    std::vector<std::string> out;
    if (!preferred.empty()) {
        const std::vector<std::string> pieces = splitLanguageTag(preferred.front());
        if (!pieces.empty()) {
            const std::string code = unicode::lowercasedRoot(pieces.front());
            if (code != "en" && std::find(supported.begin(), supported.end(), code) != supported.end()) {
                out.push_back(code);
            }
        }
    }
    out.emplace_back("en");
    // Cuts from the back, so a limit of one would keep the user's own language and drop English.
    if (out.size() > maxLanguages) {
        out.resize(maxLanguages);
    }
    return out;
}

JsonResult<AppSettings> AppSettings::decode(std::string_view bytes) {
    JsonResult<nlohmann::json> document = parseJson(bytes);
    if (!document) {
        return fail(document.error());
    }
    if (!document->is_object()) {
        return fail(JsonError{JsonError::Kind::typeMismatch, "the settings are not a JSON object", {}});
    }
    JsonObjectReader reader(*document);
    AppSettings settings;
    settings.insertIntoFocusedField =
        reader.lenient<bool>("insertIntoFocusedField").value_or(settings.insertIntoFocusedField);
    settings.languages = reader.lenient<std::vector<std::string>>("languages").value_or(settings.languages);
    // The older retention member is consulted only when storage gives no value, so a document
    // holding both follows storage.
    if (std::optional<StorageOption> storage = reader.lenient<StorageOption>("storage")) {
        settings.storage = *storage;
    } else if (std::optional<StorageOption> legacy = storageFromLegacyRetention(reader)) {
        settings.storage = *legacy;
    }
    settings.startAtLogin = reader.lenient<bool>("startAtLogin").value_or(settings.startAtLogin);
    settings.serverURL = reader.lenient<std::string>("serverURL").value_or(settings.serverURL);
    // Has no value_or because the field is itself optional: an entry that cannot be read leaves no
    // screen chosen.
    settings.micScreenID = reader.lenient<std::uint32_t>("micScreenID");
    settings.micRelativeY = reader.lenient<double>("micRelativeY").value_or(settings.micRelativeY);
    settings.showMicOnScreen = reader.lenient<bool>("showMicOnScreen").value_or(settings.showMicOnScreen);
    settings.touchBarButton = reader.lenient<bool>("touchBarButton").value_or(settings.touchBarButton);
    settings.shortcut = storedShortcutKind(reader).value_or(settings.shortcut);
    if (std::optional<KeyCombo> combo = reader.lenient<KeyCombo>("combo")) {
        settings.combo = std::move(*combo);
    }
    settings.hubEnabled = reader.lenient<bool>("hubEnabled").value_or(settings.hubEnabled);
    settings.wordDirect = reader.lenient<bool>("wordDirect").value_or(settings.wordDirect);
    settings.wordMarkUncertain = reader.lenient<bool>("wordMarkUncertain").value_or(settings.wordMarkUncertain);
    return settings;
}

JsonResult<std::string> AppSettings::encode() const {
    // JSON text has to be valid UTF-8, so the codes are repaired in a copy; one damaged code then
    // does not stop the other settings from being saved.
    std::vector<std::string> repairedLanguages;
    repairedLanguages.reserve(languages.size());
    for (const std::string& code : languages) {
        repairedLanguages.push_back(unicode::decodeLossy(code));
    }
    // JSON has no form for NaN or infinity, so a micRelativeY that is not finite is written as its
    // default.
    JsonObjectWriter writer;
    writer.field("insertIntoFocusedField", insertIntoFocusedField)
        .field("languages", repairedLanguages)
        .field("storage", storage)
        .field("startAtLogin", startAtLogin)
        .field("serverURL", unicode::decodeLossy(serverURL))
        .optionalField("micScreenID", micScreenID)
        .field("micRelativeY", std::isfinite(micRelativeY) ? micRelativeY : defaultMicRelativeY)
        .field("showMicOnScreen", showMicOnScreen)
        .field("touchBarButton", touchBarButton)
        .field("shortcut", std::string(rawValue(shortcut)))
        .field("combo", combo)
        .field("hubEnabled", hubEnabled)
        .field("wordDirect", wordDirect)
        .field("wordMarkUncertain", wordMarkUncertain);
    return std::move(writer).toText();
}

}  // namespace veska
