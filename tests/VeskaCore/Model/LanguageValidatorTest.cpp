/*
 * Checks which language selections pass against an optional server status, and which error the
 * others get. An empty selection is refused first, and duplicates are reported before languages
 * the server does not offer. One language passes whatever auto_max says; several need an auto_max
 * of at least 2, and their number is limited. A selection that passes comes back unchanged.
 */
#include "VeskaCore/Model/LanguageValidator.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

using Error = LanguageValidationError;
using Codes = std::vector<std::string>;

// The two absent values differ from their empty ones: no langs restricts nothing, while an empty
// list refuses every language. The other members keep their defaults.
std::optional<ServerStatus> status(std::optional<Codes> langs, std::optional<std::uint32_t> autoMax) {
    ServerStatus value;
    value.langs = std::move(langs);
    value.autoMax = autoMax;
    return value;
}

TEST(LanguageValidatorTest, ChecksInOrder) {
    // Five languages, so that a selection of four can be fully offered and fail on its number
    // alone.
    const Codes offered = {"en", "nb", "de", "fr", "sv"};
    // The limit is the smaller of auto_max and 3, and 3 where auto_max or the whole status is
    // absent. Four languages with auto_max 5 therefore report (4, 3), and three with auto_max 2
    // report (3, 2). An auto_max of 0 or 1 gives an error of its own for two languages, with the
    // server's number in the text.
    const struct {
        const char* name;
        Codes selected;
        std::optional<ServerStatus> status;
        std::optional<Error> expected;  // none: passes
    } cases[] = {
        {"empty, no status", {}, std::nullopt, Error::emptySelection()},
        {"empty, any status", {}, status(Codes{}, 0), Error::emptySelection()},
        {"duplicate before offered check", {"xx", "en", "xx"}, status(offered, 5), Error::duplicateLanguage("xx")},
        {"duplicate by canonical equivalence",
         {"caf\u00E9", "cafe\u0301"},
         std::nullopt,
         Error::duplicateLanguage("cafe\u0301")},
        {"letter case differs: no duplicate", {"en", "EN"}, std::nullopt, std::nullopt},
        {"single not offered", {"xx"}, status(offered, 5), Error::unsupportedLanguage("xx")},
        {"first unoffered reported", {"en", "yy", "xx"}, status(offered, 5), Error::unsupportedLanguage("yy")},
        {"offered is case-sensitive", {"EN"}, status(offered, 5), Error::unsupportedLanguage("EN")},
        {"empty langs refuses everything", {"en"}, status(Codes{}, 5), Error::unsupportedLanguage("en")},
        {"absent langs restricts nothing", {"xx", "yy"}, status(std::nullopt, 3), std::nullopt},
        {"single offered with auto_max 0", {"en"}, status(offered, 0), std::nullopt},
        {"single offered with auto_max 1", {"en"}, status(offered, 1), std::nullopt},
        {"two without status", {"en", "nb"}, std::nullopt, std::nullopt},
        {"three without status", {"en", "nb", "de"}, std::nullopt, std::nullopt},
        {"four without status", {"en", "nb", "de", "fr"}, std::nullopt, Error::tooManyLanguages(4, 3)},
        {"four without auto_max",
         {"en", "nb", "de", "fr"},
         status(offered, std::nullopt),
         Error::tooManyLanguages(4, 3)},
        {"two with auto_max 1",
         {"en", "nb"},
         status(offered, 1),
         Error::autoLiteDisabled("Server auto_max is 1, minimum for AUTO-lite is 2")},
        {"two with auto_max 0",
         {"en", "nb"},
         status(offered, 0),
         Error::autoLiteDisabled("Server auto_max is 0, minimum for AUTO-lite is 2")},
        {"three with auto_max 2", {"en", "nb", "de"}, status(offered, 2), Error::tooManyLanguages(3, 2)},
        {"four with auto_max 5", {"en", "nb", "de", "fr"}, status(offered, 5), Error::tooManyLanguages(4, 3)},
        {"three with auto_max 5", {"en", "nb", "de"}, status(offered, 5), std::nullopt},
        {"two with auto_max 2", {"en", "nb"}, status(offered, 2), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = LanguageValidator::validate(c.selected, c.status);
        if (c.expected) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            ASSERT_TRUE(result.ok());
            // The order of the selection counts here, not just its content.
            EXPECT_EQ(*result, c.selected);
        }
    }
}

TEST(LanguageValidatorTest, ErrorEquality) {
    EXPECT_NE(Error::duplicateLanguage("en"), Error::unsupportedLanguage("en"));
    EXPECT_NE(Error::tooManyLanguages(4, 3), Error::tooManyLanguages(4, 2));
    // Codes inside errors compare by canonical equivalence too, so an expected error matches
    // either spelling of the accented letter.
    EXPECT_EQ(Error::unsupportedLanguage("\u00E9"), Error::unsupportedLanguage("e\u0301"));
    EXPECT_EQ(Error::emptySelection(), Error::emptySelection());
}

}  // namespace
}  // namespace veska
