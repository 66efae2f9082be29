/*
 * Holds the texts of the user interface to a golden file and checks the lookups and number
 * formatting built on them. The golden lines are matched to the cases by position, so the file and
 * the declaration must change together. The other tests cover the footer's host, the way from a
 * raw value back to its case, and the filling of numbers and seconds into the texts.
 */
#include "VeskaUiModel/Text/UiString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {
namespace {

struct GoldenLine {
    std::string name;
    std::string text;
};

// The golden file holds every case as "name<TAB>text" in declaration order; "{host}" stands for the host of
// the built-in service origin, which the build chooses.
std::vector<GoldenLine> readGolden() {
    // Read from the source tree, whose path the build passes in. If the file can't be opened the
    // list stays empty and the size check in the test fails.
    std::ifstream file(std::string(VESKA_SOURCE_DIR) + "/tests/VeskaUiModel/Text/golden/ui-strings.txt",
                       std::ios::binary);
    std::vector<GoldenLine> lines;
    std::string line;
    const std::string host = VeskaEndpoints::defaultBaseURL().hostWithoutBrackets().value_or("");
    while (std::getline(file, line)) {
        // A line without a tab ends up whole in both fields: find gives npos, and npos + 1 wraps
        // to 0.
        const std::size_t tab = line.find('\t');
        GoldenLine golden{line.substr(0, tab), line.substr(tab + 1)};
        // Replaces the first occurrence in a line; 6 is the length of "{host}".
        if (const std::size_t at = golden.text.find("{host}"); at != std::string::npos) {
            golden.text.replace(at, 6, host);
        }
        lines.push_back(golden);
    }
    return lines;
}

TEST(UiStringTest, EveryCaseMatchesTheGoldenFileByteForByteInDeclarationOrder) {
    const std::vector<GoldenLine> golden = readGolden();
    const auto& cases = UiStrings::allCases();
    // These must be ASSERTs, since the loop uses one index for both lists. Adding a string means a
    // new golden line and a new count, here and in the raw value test.
    ASSERT_EQ(golden.size(), 108u);
    ASSERT_EQ(cases.size(), golden.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(golden[index].name);
        EXPECT_EQ(UiStrings::rawValue(cases[index]), golden[index].name);
        EXPECT_EQ(UiStrings::templateText(cases[index]), golden[index].text);
        EXPECT_EQ(UiStrings::text(cases[index]), golden[index].text);
    }
    EXPECT_EQ(cases.front(), UiString::copied);
    EXPECT_EQ(cases.back(), UiString::footerServer);
}

TEST(UiStringTest, FooterNamesTheBuiltInHostNotAUrl) {
    const std::string& footer = UiStrings::text(UiString::footerServer);
    const std::string host = *VeskaEndpoints::defaultBaseURL().hostWithoutBrackets();
    EXPECT_EQ(footer, "Server: " + host + " · encrypted · no accounts · text stays on this device");
    EXPECT_EQ(footer.find("https://"), std::string::npos);
}

TEST(UiStringTest, RawValuesMapBackToTheirCasesAndNothingElseDoes) {
    // A set drops duplicates, so its final size proves that no two cases share a raw value.
    std::set<std::string_view> names;
    for (UiString string : UiStrings::allCases()) {
        EXPECT_EQ(UiStrings::fromRawValue(UiStrings::rawValue(string)), string);
        names.insert(UiStrings::rawValue(string));
    }
    EXPECT_EQ(names.size(), 108u);
    // Near misses show that the lookup neither folds case nor trims spaces.
    for (std::string_view notAName : {"Retry", "RETRY", "retry ", "", "footerserver", "{n}"}) {
        EXPECT_EQ(UiStrings::fromRawValue(notAName), std::nullopt) << notAName;
    }
}

TEST(UiStringTest, FormatReplacesEveryPlaceholderWithTheDecimalNumber) {
    struct Case {
        UiString string;
        std::int64_t n;
        std::string expected;
    };
    // INT64_MIN is included because it has no positive counterpart, so printing it by negating
    // first would overflow. The last row has no placeholder and must come back unchanged.
    const std::vector<Case> cases{
        {UiString::statusQueuedPosition, 3, "Server busy — transcription will be ready shortly (#3 in line)"},
        {UiString::statusReconnecting, 12, "Recording — keep talking · reconnecting… (attempt 12) · audio safe"},
        {UiString::retryingBusy, 5, "Server busy — your recording is saved · retrying in 5 s"},
        {UiString::historyUncertain, 0, "0 uncertain"},
        {UiString::historyUncertain, -4, "-4 uncertain"},
        {UiString::historyUncertain, 1234567, "1234567 uncertain"},
        {UiString::historyUncertain, INT64_MIN, "-9223372036854775808 uncertain"},
        {UiString::retry, 7, "Retry"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiStrings::format(c.string, c.n), c.expected);
    }
}

TEST(UiStringTest, SecondsHaveOneDecimalRoundedHalfUp) {
    struct Case {
        std::uint64_t milliseconds;
        std::string seconds;
    };
    // Rounding works on tenths of a second: 49 ms stays at 0.0 while 50 ms becomes 0.1, and 950 ms
    // carries over into 1.0. For the largest value, adding 50 before the division would wrap
    // around.
    const std::vector<Case> cases{
        {0, "0.0"},
        {49, "0.0"},
        {50, "0.1"},
        {850, "0.9"},
        {950, "1.0"},
        {1249, "1.2"},
        {1250, "1.3"},
        {1949, "1.9"},
        {9950, "10.0"},
        {123456, "123.5"},
        {UINT64_MAX, "18446744073709551.6"},  // saturates instead of wrapping to 0.0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiStrings::secondsText(c.milliseconds), c.seconds) << c.milliseconds;
    }
    // The same rounding must apply inside a text, and a text without a placeholder ignores the
    // number.
    EXPECT_EQ(UiStrings::formatSeconds(UiString::statusTranscribed, 0), "Transcribed · 0.0 s");
    EXPECT_EQ(UiStrings::formatSeconds(UiString::statusTranscribed, 9950), "Transcribed · 10.0 s");
    EXPECT_EQ(UiStrings::formatSeconds(UiString::retry, 9950), "Retry");
}

}  // namespace
}  // namespace veska
