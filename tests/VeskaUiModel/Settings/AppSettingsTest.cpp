/*
 * Checks the application settings: their defaults, their JSON form and the small rules computed
 * from them. Decoding is lenient inside an object, where each unreadable field takes its own
 * default, but strict about the document, which must be one valid JSON object. Encoding writes the
 * fields in a fixed order, so whole texts can be compared. Further tests cover the language list,
 * from its first-launch value to toggling and the limit of three sent with a take.
 */
#include "VeskaUiModel/Settings/AppSettings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed decode is
// recorded and yields the defaults, so the caller goes on without dereferencing an empty result.
AppSettings decoded(const std::string& json) {
    JsonResult<AppSettings> settings = AppSettings::decode(json);
    EXPECT_TRUE(settings.ok()) << json;
    return settings.ok() ? *settings : AppSettings{};
}

// The exact text of default settings, with members in the order they are written. There is no
// micScreenID, because an unset screen is left out rather than written as null. Changing a default
// or adding a stored field means changing this text too.
const std::string kDefaultsJson =
    R"({"insertIntoFocusedField":true,"languages":[],"storage":"keepTextOnly","startAtLogin":true,)"
    R"("serverURL":")" +
    VeskaEndpoints::defaultBaseURL().toString() +
    R"(","micRelativeY":0.5,"showMicOnScreen":false,"touchBarButton":true,"shortcut":"combo",)"
    R"("combo":{"keyCode":49,"modifiers":6,"keyName":"Space"},"hubEnabled":false,"wordDirect":true,)"
    R"("wordMarkUncertain":true})";

TEST(AppSettingsTest, DefaultsMatchAFirstRun) {
    const AppSettings settings;
    EXPECT_TRUE(settings.insertIntoFocusedField);
    EXPECT_TRUE(settings.languages.empty());
    EXPECT_EQ(settings.storage, StorageOption::keepTextOnly);
    EXPECT_TRUE(settings.startAtLogin);
    EXPECT_EQ(settings.serverURL, AppSettings::defaultServer());
    EXPECT_EQ(AppSettings::defaultServer(), VeskaEndpoints::defaultBaseURL().toString());
    EXPECT_EQ(settings.micScreenID, std::nullopt);
    EXPECT_EQ(settings.micRelativeY, 0.5);
    EXPECT_FALSE(settings.showMicOnScreen);
    EXPECT_TRUE(settings.touchBarButton);
    EXPECT_EQ(settings.shortcut, ShortcutKind::combo);
    EXPECT_EQ(settings.combo, KeyCombo::defaultCombo());
    EXPECT_FALSE(settings.hubEnabled);
    // Checked apart from hubEnabled because it is a computed answer, not a stored field.
    EXPECT_FALSE(settings.hubActive());
    EXPECT_TRUE(settings.wordDirect);
    EXPECT_TRUE(settings.wordMarkUncertain);
    EXPECT_EQ(settings.phase(), UiPhase::finalIntoField);
}

TEST(AppSettingsTest, EncodesEveryFieldInOrderAndLeavesAnAbsentScreenOut) {
    EXPECT_EQ(*AppSettings{}.encode(), kDefaultsJson);
    EXPECT_EQ(decoded(kDefaultsJson), AppSettings{});
    // An empty object is valid input and equals a first run, since a missing field takes its
    // default.
    EXPECT_EQ(decoded("{}"), AppSettings{});
}

TEST(AppSettingsTest, RoundTripsEveryFieldChanged) {
    // Each field gets a value other than its default. One that encode or decode forgot would come
    // back as the default and break the comparison below.
    AppSettings settings;
    settings.insertIntoFocusedField = false;
    settings.languages = {"de", "en", "fr", "it"};  // more than three are kept as stored
    settings.storage = StorageOption::keepTextAndAudio;
    settings.startAtLogin = false;
    settings.serverURL = "not a url at all";
    // The largest unsigned 32-bit value, which would not survive a pass through a signed 32-bit
    // integer.
    settings.micScreenID = 4294967295u;
    // One eighth is exact in binary, so both its text and its value can be compared without a
    // tolerance.
    settings.micRelativeY = 0.125;
    settings.showMicOnScreen = true;
    settings.touchBarButton = false;
    settings.shortcut = ShortcutKind::holdCtrlOpt;
    settings.combo = KeyCombo(40, 8 | 16, "K");
    settings.hubEnabled = true;
    settings.wordDirect = false;
    settings.wordMarkUncertain = false;

    const std::string json = *settings.encode();
    // A screen that is set is written directly before micRelativeY, the place where the default
    // text has nothing.
    EXPECT_NE(json.find(R"("micScreenID":4294967295,"micRelativeY":0.125)"), std::string::npos) << json;
    EXPECT_EQ(decoded(json), settings);
    // Encoding what was decoded gives the same bytes, so loading and saving alone does not change
    // the stored text.
    EXPECT_EQ(*decoded(json).encode(), json);
    for (ShortcutKind kind : ShortcutKinds::allCases) {
        settings.shortcut = kind;
        EXPECT_EQ(decoded(*settings.encode()).shortcut, kind);
    }
    for (StorageOption option : StorageOption::allCases()) {
        settings.storage = option;
        EXPECT_EQ(decoded(*settings.encode()).storage, option);
    }
}

// One input and the condition its decoded settings must meet. Many conditions also test a second,
// readable field, to show that the bad one did not take its neighbours down with it.
struct FieldCase {
    const char* json;
    std::function<bool(const AppSettings&)> holds;
};

TEST(AppSettingsTest, EachUnreadableFieldFallsBackAloneToItsDefault) {
    const std::vector<FieldCase> cases{
        // Null, missing and mistyped are all "unreadable".
        {R"({"insertIntoFocusedField":null,"startAtLogin":false})",
         [](const AppSettings& s) { return s.insertIntoFocusedField && !s.startAtLogin; }},
        {R"({"insertIntoFocusedField":0,"startAtLogin":false})",
         [](const AppSettings& s) { return s.insertIntoFocusedField && !s.startAtLogin; }},
        {R"({"insertIntoFocusedField":"false","wordDirect":false})",
         [](const AppSettings& s) { return s.insertIntoFocusedField && !s.wordDirect; }},
        // A single string is not a list; one non-string element spoils the whole list.
        {R"({"languages":"de","showMicOnScreen":true})",
         [](const AppSettings& s) { return s.languages.empty() && s.showMicOnScreen; }},
        {R"({"languages":["de",7],"touchBarButton":false})",
         [](const AppSettings& s) { return s.languages.empty() && !s.touchBarButton; }},
        {R"({"languages":["de","de"]})",
         [](const AppSettings& s) {
             // Both copies are kept, so code that reads the list cannot assume its entries are
             // distinct.
             return s.languages == std::vector<std::string>{"de", "de"};
         }},
        // Integers: a whole number written with a fraction counts, a true fraction or a value outside the
        // unsigned 32-bit range does not.
        {R"({"micScreenID":3})", [](const AppSettings& s) { return s.micScreenID == 3u; }},
        {R"({"micScreenID":3.0})", [](const AppSettings& s) { return s.micScreenID == 3u; }},
        {R"({"micScreenID":3e0})", [](const AppSettings& s) { return s.micScreenID == 3u; }},
        {R"({"micScreenID":3.5})", [](const AppSettings& s) { return !s.micScreenID; }},
        {R"({"micScreenID":-1})", [](const AppSettings& s) { return !s.micScreenID; }},
        {R"({"micScreenID":4294967296})", [](const AppSettings& s) { return !s.micScreenID; }},
        {R"({"micScreenID":null})", [](const AppSettings& s) { return !s.micScreenID; }},
        {R"({"micScreenID":"3"})", [](const AppSettings& s) { return !s.micScreenID; }},
        {R"({"micRelativeY":1})", [](const AppSettings& s) { return s.micRelativeY == 1.0; }},
        {R"({"micRelativeY":-7.25})", [](const AppSettings& s) { return s.micRelativeY == -7.25; }},
        {R"({"micRelativeY":"0.3"})", [](const AppSettings& s) { return s.micRelativeY == 0.5; }},
        // Raw values are exact.
        {R"({"shortcut":"holdFn"})",
         [](const AppSettings& s) {
             // Compares the whole object, so a single stored member must leave all other fields at
             // their defaults.
             AppSettings expected;
             expected.shortcut = ShortcutKind::holdFn;
             return s == expected;
         }},
        {R"({"shortcut":"HoldFn"})", [](const AppSettings& s) { return s.shortcut == ShortcutKind::combo; }},
        {R"({"shortcut":"fn"})", [](const AppSettings& s) { return s.shortcut == ShortcutKind::combo; }},
        {R"({"shortcut":2})", [](const AppSettings& s) { return s.shortcut == ShortcutKind::combo; }},
        {R"({"storage":"keepEverything"})",
         [](const AppSettings& s) { return s.storage == StorageOption::keepTextOnly; }},
        // A combination missing a member falls back whole; stored modifier bits are kept as they are.
        {R"({"combo":{"keyCode":40,"keyName":"K"}})",
         [](const AppSettings& s) { return s.combo == KeyCombo::defaultCombo(); }},
        {R"({"combo":{"keyCode":40,"modifiers":9,"keyName":"K"}})",
         [](const AppSettings& s) { return s.combo.keyCode() == 40 && s.combo.modifiers() == 9; }},
        {R"({"serverURL":42,"hubEnabled":true})",
         [](const AppSettings& s) { return s.serverURL == AppSettings::defaultServer() && s.hubEnabled; }},
        {R"({"serverURL":"","wordMarkUncertain":false})",
         [](const AppSettings& s) { return s.serverURL.empty() && !s.wordMarkUncertain; }},
        // Unknown members are ignored.
        {R"({"futureSetting":{"a":1},"startAtLogin":false})", [](const AppSettings& s) { return !s.startAtLogin; }},
    };
    for (const FieldCase& c : cases) {
        EXPECT_TRUE(c.holds(decoded(c.json))) << c.json;
    }
}

TEST(AppSettingsTest, LegacyRetentionFillsOnlyAnUnreadableStorage) {
    struct Case {
        const char* json;
        StorageOption storage;
    };
    // A readable storage value wins whatever the old key says. Otherwise untilText maps to
    // keepTextOnly and the three longer periods to keepTextAndAudio. An old value that is unknown,
    // null or not a string leaves the default, keepTextOnly.
    const std::vector<Case> cases{
        {R"({"retention":"untilText"})", StorageOption::keepTextOnly},
        {R"({"retention":"hours24"})", StorageOption::keepTextAndAudio},
        {R"({"retention":"days30"})", StorageOption::keepTextAndAudio},
        {R"({"retention":"untilDeleted"})", StorageOption::keepTextAndAudio},
        {R"({"storage":"keepTextAndAudio","retention":"untilText"})", StorageOption::keepTextAndAudio},
        {R"({"storage":"keepNothing","retention":"days30"})", StorageOption::keepNothing},
        {R"({"storage":3,"retention":"days30"})", StorageOption::keepTextAndAudio},
        {R"({"storage":null,"retention":"hours24"})", StorageOption::keepTextAndAudio},
        {R"({"storage":3,"retention":"forever"})", StorageOption::keepTextOnly},
        {R"({"storage":3,"retention":null})", StorageOption::keepTextOnly},
        {R"({"retention":["days30"]})", StorageOption::keepTextOnly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.json).storage, c.storage) << c.json;
    }
    // The legacy key is read, never written.
    EXPECT_EQ(decoded(R"({"retention":"days30"})").encode()->find("retention"), std::string::npos);
}

TEST(AppSettingsTest, OnlyAJsonObjectDecodes) {
    // Unlike a bad field, a bad document is an error and not a set of defaults. The list has other
    // JSON types, empty and cut-off text, extra text after the object and a stray byte before it.
    for (const char* bytes : {"[]", "[{}]", "null", "true", "3", "\"{}\"", "", "{", "{\"a\":1}x", "\xff{}"}) {
        EXPECT_FALSE(AppSettings::decode(bytes).ok()) << bytes;
    }
}

TEST(AppSettingsTest, EncodingRepairsStrayBytesInsteadOfFailing) {
    AppSettings settings;
    // The byte 0xFF can occur nowhere in UTF-8, and 0xC3 in the next line opens a two-byte
    // sequence that never ends. Each is replaced by U+FFFD, the bytes EF BF BD, and the text
    // around it stays.
    settings.serverURL = "https://bad\xff.example";
    settings.languages = {"d\xc3"};
    // JSON has no form for NaN, so the value cannot come back; the reread field is the default
    // 0.5.
    settings.micRelativeY = std::numeric_limits<double>::quiet_NaN();
    const JsonResult<std::string> json = settings.encode();
    ASSERT_TRUE(json.ok());
    const AppSettings reread = decoded(*json);
    EXPECT_EQ(reread.serverURL, "https://bad\xEF\xBF\xBD.example");
    EXPECT_EQ(reread.languages, std::vector<std::string>{"d\xEF\xBF\xBD"});
    EXPECT_EQ(reread.micRelativeY, 0.5);
}

TEST(AppSettingsTest, NumbersIgnoreTheProcessLocale) {
    // German writes a decimal comma, so code that formats or parses numbers through the C locale
    // would produce 0,25 or stop reading at the point. A missing locale fails the test rather than
    // skipping it, because without the switch nothing would be proved.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        FAIL() << "the de_DE.UTF-8 locale is missing: scripts/setup-debian.sh generates it";
    }
    AppSettings settings;
    settings.micRelativeY = 0.25;
    const std::string json = *settings.encode();
    const double reread = decoded(R"({"micRelativeY":0.75})").micRelativeY;
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it. Both results were taken above, while the German one was active.
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(json.find(R"("micRelativeY":0.25)"), std::string::npos) << json;
    EXPECT_EQ(reread, 0.75);
}

TEST(AppSettingsTest, StartLangsIsAbsentForNoneAndAtMostThree) {
    AppSettings settings;
    EXPECT_EQ(settings.startLangs(), std::nullopt);
    // The stored list may be longer than the limit: the first three are sent in their order, and
    // the fourth stays in the settings.
    settings.languages = {"de", "en", "fr", "it"};
    EXPECT_EQ(settings.startLangs(), (std::vector<std::string>{"de", "en", "fr"}));
    settings.languages = {"uk"};
    EXPECT_EQ(settings.startLangs(), (std::vector<std::string>{"uk"}));
}

TEST(AppSettingsTest, ToggleAddsUpToThreeAndRemovesTheFirstMatch) {
    AppSettings settings;
    settings.languages = {"de", "en"};
    settings.toggleLanguage("fr");
    EXPECT_EQ(settings.languages, (std::vector<std::string>{"de", "en", "fr"}));
    // The list already holds three, so a new code is dropped silently and replaces nothing.
    settings.toggleLanguage("it");
    EXPECT_EQ(settings.languages, (std::vector<std::string>{"de", "en", "fr"}));
    settings.toggleLanguage("de");
    EXPECT_EQ(settings.languages, (std::vector<std::string>{"en", "fr"}));
    // Four entries with a duplicate, as decoding may deliver them. Only the en at index 0 goes,
    // and the later one stays. Removal is not blocked by the limit of three.
    settings.languages = {"en", "de", "en", "fr"};
    settings.toggleLanguage("en");
    EXPECT_EQ(settings.languages, (std::vector<std::string>{"de", "en", "fr"}));
    // If case were ignored, this would remove en. As an unknown code it would be an addition,
    // which the full list refuses, so nothing changes.
    settings.toggleLanguage("EN");  // codes match exactly
    EXPECT_EQ(settings.languages, (std::vector<std::string>{"de", "en", "fr"}));
}

TEST(AppSettingsTest, PhaseFollowsInsertion) {
    AppSettings settings;
    settings.insertIntoFocusedField = false;
    EXPECT_EQ(settings.phase(), UiPhase::finalInBubble);
}

TEST(AppSettingsTest, FirstLaunchLanguagesFromTheFirstPreferredTag) {
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> expected;
    };
    // The tag is split at hyphens and underscores, and its first non-empty part is lower-cased:
    // pt_BR gives pt, and --_fi gives fi. A supported part comes first with en after it. English
    // itself is not listed twice, and an unsupported or absent part leaves en alone. The match is
    // on the whole part, so dee does not count as de.
    const std::vector<Case> cases{
        {{"de-DE"}, {"de", "en"}},
        {{"pt_BR"}, {"pt", "en"}},
        {{"en-GB", "de-DE"}, {"en"}},
        {{"zh-Hans-CN"}, {"en"}},
        {{}, {"en"}},
        {{"FR"}, {"fr", "en"}},
        {{"--_fi"}, {"fi", "en"}},
        {{"-_"}, {"en"}},
        {{""}, {"en"}},
        {{"ca-ES-valencia"}, {"ca", "en"}},
        {{"xx", "de"}, {"en"}},  // only the first preference counts
        {{"dee"}, {"en"}},
    };
    const std::span<const std::string_view> supported(AppSettings::compiledLanguages);
    for (const Case& c : cases) {
        EXPECT_EQ(AppSettings::firstLaunchLanguages(c.preferred, supported), c.expected)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
    // English is the fallback even when the supported list does not contain it.
    const std::vector<std::string_view> onlyGerman{"de"};
    EXPECT_EQ(AppSettings::firstLaunchLanguages(std::vector<std::string>{"fr-FR"}, onlyGerman),
              std::vector<std::string>{"en"});
}

}  // namespace
}  // namespace veska
