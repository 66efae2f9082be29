/*
 * Checks how face names turn into fonts, how the bubble's line metrics follow from them, and which
 * files a font folder contributes. The suite's set-up registers the repository's fonts before the
 * first test, so the tests on real faces need those files on disk, while the fallback test asks
 * for names that no file provides. The registration test builds its own temporary folder and
 * removes it at the end.
 */
#include "VeskaUI/Theme/VeskaFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Theme/InterfaceTokens.h"

namespace veska {
namespace {

class VeskaFontsTest : public testkit::GuiTestSuite {
protected:
    // One face stands for the whole folder here; a partly filled folder shows up later, as a
    // failed row or copy.
    static bool bundledFontsPresent() {
        return std::filesystem::exists(std::filesystem::path(VESKA_SOURCE_DIR) / "Resources" / "Fonts" /
                                       "SourceSerif4-Regular.otf");
    }
};

TEST_F(VeskaFontsTest, TheFiveFacesResolveToThemselvesOnceRegistered) {
    // Missing fonts fail the test instead of skipping it, so an incomplete set-up can't pass
    // unnoticed.
    if (!bundledFontsPresent()) {
        FAIL() << "Resources/Fonts is empty: scripts/setup-debian.sh fetches the faces (fetch-fonts.sh)";
    }
    struct Row {
        std::string_view name;
        const char* family;
        const char* style;
    };
    for (const Row& row : {Row{VeskaFonts::serifRegular, "Source Serif 4", "Regular"},
                           Row{VeskaFonts::serifSemibold, "Source Serif 4", "Semibold"},
                           Row{VeskaFonts::serifItalic, "Source Serif 4", "Italic"},
                           Row{VeskaFonts::monoRegular, "Source Code Pro", "Regular"},
                           Row{VeskaFonts::monoMedium, "Source Code Pro", "Medium"}}) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(VeskaFonts::isAvailable(row.name));
        // QFontInfo tells which font the system really picked, whereas QFont would just repeat the
        // family that was asked for.
        const QFontInfo info(VeskaFonts::font(row.name, 14));
        EXPECT_EQ(info.family().toStdString(), row.family);
        EXPECT_EQ(info.styleName().toStdString(), row.style);
        EXPECT_EQ(info.pixelSize(), 14);
    }
}

TEST_F(VeskaFontsTest, MissingFacesFallBackToTheSystemMonospaceOrSerif) {
    struct Row {
        std::string_view name;
        bool fixedPitch;
        int weight;
    };
    // This is what the system itself gives for "monospace", so the comparison below holds even
    // where that name has no fixed-pitch face.
    const QFontInfo monospace(QFont(QStringLiteral("monospace")));
    // The family follows the start of the name: "NotSourceCode-Medium" contains SourceCode but
    // falls back to serif. The weight follows the ending: "SourceCodeNothing-Medium" is medium,
    // while "SourceCodeMediumNot" stays normal.
    for (const Row& row :
         {Row{"SourceCodeNothing-Medium", true, QFont::Medium}, Row{"SourceCodeNothing-Regular", true, QFont::Normal},
          Row{"SourceCodeMediumNot", true, QFont::Normal}, Row{"NotSourceCode-Medium", false, QFont::Normal},
          Row{"SourceSerif9-It", false, QFont::Normal}}) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_FALSE(VeskaFonts::isAvailable(row.name));
        const QFont font = VeskaFonts::font(row.name, 12);
        EXPECT_EQ(font.weight(), row.weight);
        EXPECT_EQ(font.styleHint(), row.fixedPitch ? QFont::Monospace : QFont::Serif);
        EXPECT_EQ(font.family(), row.fixedPitch ? QStringLiteral("monospace") : QStringLiteral("serif"));
        EXPECT_EQ(QFontInfo(font).fixedPitch(), row.fixedPitch ? monospace.fixedPitch() : QFontInfo(font).fixedPitch());
        EXPECT_EQ(font.italic(), false);
    }
}

TEST_F(VeskaFontsTest, LineSpacingFillsTheLineAndIsNeverNegative) {
    const QFontMetricsF metrics(VeskaFonts::serif(14));
    const double natural = metrics.ascent() + metrics.descent() + metrics.leading();
    // The spacing is what is left of the line: with a natural height of 17.5, a 20 pixel line
    // would leave 2.5.
    EXPECT_NEAR(VeskaFonts::lineSpacing(VeskaFonts::serifRegular, 14, 20), std::max(0.0, 20 - natural), 1e-9);
    // Half the natural height would give a negative rest, which is cut to 0.
    EXPECT_EQ(VeskaFonts::lineSpacing(VeskaFonts::serifRegular, 14, natural / 2), 0.0);
    EXPECT_EQ(BubbleMetrics::bodySpacing(), VeskaFonts::lineSpacing(VeskaFonts::serifRegular, 14, 20));
}

TEST_F(VeskaFontsTest, LineCountEdgesAndWidths) {
    EXPECT_EQ(BubbleMetrics::lineCount(QString(), 316), 0);
    EXPECT_EQ(BubbleMetrics::lineCount(QStringLiteral("word"), 316), 1);
    // A width of zero or less counts as no lines, even with text.
    EXPECT_EQ(BubbleMetrics::lineCount(QStringLiteral("word"), 0), 0);
    EXPECT_EQ(BubbleMetrics::lineCount(QStringLiteral("word"), -5), 0);
    EXPECT_EQ(BubbleMetrics::lineCount(QStringLiteral("one\ntwo\nthree"), 316), 3);
    const QString longText = QStringLiteral("dictated words ").repeated(40);
    EXPECT_GT(BubbleMetrics::lineCount(longText, 150), BubbleMetrics::lineCount(longText, 316));
    // 340 less 24 gives 316, the width used above; the close button's space takes another 20 and
    // leaves 296.
    EXPECT_EQ(BubbleMetrics::bodyWidth(340), 316);
    EXPECT_EQ(BubbleMetrics::bodyWidth(340) - BubbleMetrics::closeSpace, 296);
}

TEST_F(VeskaFontsTest, RegistrationTakesOnlyFontFilesDirectlyInTheFolder) {
    if (!bundledFontsPresent()) {
        FAIL() << "Resources/Fonts is empty: scripts/setup-debian.sh fetches the faces (fetch-fonts.sh)";
    }
    const std::filesystem::path source = std::filesystem::path(VESKA_SOURCE_DIR) / "Resources" / "Fonts";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veska-font-registration";
    // The folder name is fixed, so leftovers of an interrupted run must go first or copy_file
    // would fail on the existing files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "nested");
    // The ending decides, in either case, and not the content: Upper.OTF and lower.ttf count,
    // while web.woff, notes.txt and the font in the nested folder do not.
    std::filesystem::copy_file(source / "SourceCodePro-Regular.otf", folder / "Upper.OTF");
    std::filesystem::copy_file(source / "SourceSerif4-It.otf", folder / "lower.ttf");
    std::filesystem::copy_file(source / "SourceCodePro-Medium.otf", folder / "web.woff");
    std::filesystem::copy_file(source / "SourceSerif4-Semibold.otf", folder / "nested" / "deep.otf");
    std::ofstream(folder / "notes.txt") << "not a font";

    auto registered = VeskaFonts::registerBundled(folder);
    // Sorting makes the check independent of the order in which the folder is listed; "U" sorts
    // before "l".
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, (std::vector<std::filesystem::path>{folder / "Upper.OTF", folder / "lower.ttf"}));
    EXPECT_TRUE(VeskaFonts::registerBundled(std::nullopt).empty());
    EXPECT_TRUE(VeskaFonts::registerBundled(folder / "missing").empty());
    std::filesystem::remove_all(folder);

    // The development runs' folder is found from the build tree's executables.
    EXPECT_EQ(VeskaFonts::findBundledFolder(std::filesystem::path(VESKA_SOURCE_DIR) / "build" / "dev" / "tests"),
              source);
}

TEST_F(VeskaFontsTest, TheHairlineTokenIsTheInterfacesOwnColour) {
    const QColor rule = toQColor(InterfaceTokens::rule);
    EXPECT_EQ(rule, QColor(216, 208, 191));
    // Full alpha means the line keeps this colour on whatever lies under it.
    EXPECT_EQ(rule.alpha(), 255);
}

}  // namespace
}  // namespace veska
