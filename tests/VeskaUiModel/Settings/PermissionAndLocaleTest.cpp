/*
 * Pins the permission texts, the permission list computed for a phase and shortcut, and the
 * languages derived from locale variables. The permission tests compare literal strings and
 * ordered lists, so a rewording or reordering has to be made here as well. The language test
 * chains two steps: a callback over a map feeds PreferredLanguages::fromEnvironment, and its
 * result goes into AppSettings::firstLaunchLanguages.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "VeskaUiModel/Settings/AppSettings.h"
#include "VeskaUiModel/Settings/Permission.h"
#include "VeskaUiModel/Settings/PreferredLanguages.h"

namespace veska {
namespace {

TEST(PermissionTest, TextsAndOrder) {
    // The parentheses around the braced list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(Permissions::allCases,
              (std::array{Permission::microphone, Permission::accessibility, Permission::inputMonitoring}));
    EXPECT_EQ(Permissions::title(Permission::microphone), "Microphone");
    EXPECT_EQ(Permissions::title(Permission::accessibility), "Accessibility bus");
    EXPECT_EQ(Permissions::title(Permission::inputMonitoring), "Global shortcut keys");
    EXPECT_EQ(Permissions::grantedState(Permission::microphone), "Available");
    EXPECT_EQ(Permissions::grantedState(Permission::accessibility), "On");
    EXPECT_EQ(Permissions::grantedState(Permission::inputMonitoring), "Allowed");
    EXPECT_EQ(Permissions::why(Permission::microphone), "Required to record your voice.");
    EXPECT_EQ(Permissions::why(Permission::accessibility),
              "Required to insert transcribed text directly into other applications.");
    EXPECT_EQ(Permissions::why(Permission::inputMonitoring), "Required only for the Hold Ctrl+Alt shortcut");
    for (Permission permission : Permissions::allCases) {
        EXPECT_EQ(Permissions::settingsURL(permission), std::nullopt);
    }
}

// Microphone is in all four results, the finalIntoField phase adds accessibility, and a true
// second argument adds inputMonitoring. The lists keep the order of allCases, because vector
// equality compares by position.
TEST(PermissionTest, NeededFollowsPhaseAndShortcut) {
    using List = std::vector<Permission>;
    EXPECT_EQ(Permissions::needed(UiPhase::finalInBubble, false), List{Permission::microphone});
    EXPECT_EQ(Permissions::needed(UiPhase::finalIntoField, false),
              (List{Permission::microphone, Permission::accessibility}));
    EXPECT_EQ(Permissions::needed(UiPhase::finalInBubble, true),
              (List{Permission::microphone, Permission::inputMonitoring}));
    EXPECT_EQ(Permissions::needed(UiPhase::finalIntoField, true),
              (List{Permission::microphone, Permission::accessibility, Permission::inputMonitoring}));
}

TEST(PreferredLanguagesTest, TheFirstSetVariableDecides) {
    using Env = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Env environment;
        std::vector<std::string> preferred;
        std::vector<std::string> firstLaunch;
    };
    // A value loses its charset and modifier and gets a hyphen: "de_AT.ISO-8859-1@euro" becomes
    // "de-AT", then "de" plus "en". LANGUAGE is a colon-separated list whose empty and "C" items
    // are skipped. An LC_ALL of "C" hides LANG, while an empty one lets LANG through. Only the
    // first preferred language reaches the first-launch list: "zh-CN", "de-DE" gives just "en",
    // not "de".
    const std::vector<Case> cases{
        {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}, {"de", "en"}},
        {{{"LANG", "pt_BR.utf8"}}, {"pt-BR"}, {"pt", "en"}},
        {{{"LANG", "en_GB.UTF-8"}}, {"en-GB"}, {"en"}},
        {{{"LANG", "C.UTF-8"}}, {}, {"en"}},
        {{{"LANG", "POSIX"}}, {}, {"en"}},
        {{{"LANG", "C"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr-FR"}, {"fr", "en"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, {}, {"en"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {"de-DE"}, {"de", "en"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "sv:fi"}}, {"sv", "fi"}, {"sv", "en"}},
        {{{"LANGUAGE", "zh_CN:de_DE"}}, {"zh-CN", "de-DE"}, {"en"}},
        {{{"LANGUAGE", ":C:uk_UA"}}, {"uk-UA"}, {"uk", "en"}},
        {{{"LANG", "sr_RS@latin"}}, {"sr-RS"}, {"en"}},
        {{{"LANG", "de_AT.ISO-8859-1@euro"}}, {"de-AT"}, {"de", "en"}},
        {{{"LANG", "ca_ES.UTF-8@valencia"}}, {"ca-ES"}, {"ca", "en"}},
        {{}, {}, {"en"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> preferred =
            PreferredLanguages::fromEnvironment([&](std::string_view name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                // An unset name gives nullopt but a variable set to "" gives an empty string, so
                // fromEnvironment itself has to pass over the empty LC_ALL.
                return found == c.environment.end() ? std::nullopt : std::optional(found->second);
            });
        std::string label;
        for (const auto& [name, value] : c.environment) {
            label += name + "=" + value + " ";
        }
        EXPECT_EQ(preferred, c.preferred) << label;
        // Takes the computed list rather than c.preferred, so a failure in the first step can show
        // up here too.
        EXPECT_EQ(AppSettings::firstLaunchLanguages(preferred, AppSettings::compiledLanguages), c.firstLaunch) << label;
    }
}

}  // namespace
}  // namespace veska
