/*
 * Checks that a text layout updated step by step draws the same pixels as one built in a single
 * pass. The free functions build sequences of committed and tentative text, liveRuns turns each
 * pair into coloured runs, and the fixture renders them either through BodyTextLayout or through a
 * plain QTextLayout that serves as reference. Pictures are compared for exact equality, so both
 * sides must share font, width, line pitch, image format and render hints. The line counters
 * describe the latest update or draw, so a test reads them before it triggers the next one.
 */
#include "VeskaUI/Bubble/BodyTextLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

#include <string>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Theme/VeskaFonts.h"

namespace veska {
namespace {

constexpr double kWidth = 320;
constexpr double kPitch = BubbleMetrics::lineHeight;
const QColor kBody(0x3A, 0x37, 0x33);
const QColor kTentative(0x6B, 0x64, 0x5A);
// Differs from both text colours, so a pixel of exactly this colour can only come from an
// underline.
const QColor kUnsure(0xC8, 0x7A, 0x1E);

// Cycles through 17 words starting at index from, so prose(n) followed by a blank and prose(3, n)
// reads the same as prose(n + 3). Zero words give an empty string.
QString prose(int words, int from = 0) {
    static const char* const kWords[] = {"the",    "meeting", "moved", "to",   "Thursday",   "because",
                                         "half",   "of",      "us",    "were", "travelling", "and",
                                         "nobody", "could",   "find",  "a",    "room"};
    QString text;
    for (int i = from; i < from + words; ++i) {
        text += (text.isEmpty() ? "" : " ") + QString::fromLatin1(kWords[i % std::size(kWords)]);
    }
    return text;
}

// The live bubble's runs: the committed text, then the tentative tail after a blank.
std::vector<BodyTextRun> liveRuns(const QString& committed, const QString& tentative) {
    std::vector<BodyTextRun> runs;
    if (!committed.isEmpty()) {
        runs.push_back({committed, kBody, false});
    }
    if (!tentative.isEmpty()) {
        // The separating blank belongs to the tentative run, so the committed run's text stays the
        // same when only the tail changes. Without committed text there is no blank, and the text
        // starts at the margin.
        runs.push_back({(committed.isEmpty() ? "" : " ") + tentative, kTentative, false});
    }
    return runs;
}

class BodyTextLayoutTest : public testkit::GuiTestSuite {
protected:
    static QFont font() { return VeskaFonts::serif(BubbleMetrics::bodySize); }

    static QImage canvas(int lines) {
        // Rounds an empty layout up to one line, and leaves 8 spare rows below the last line for
        // whatever reaches past its pitch.
        QImage image(static_cast<int>(kWidth), std::max(1, lines) * static_cast<int>(kPitch) + 8,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    static QImage drawn(const BodyTextLayout& layout) {
        QImage image = canvas(layout.lineCount());
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        layout.draw(painter, QPointF(0, 0), kUnsure);
        return image;
    }
    // The oracle: the whole text in one QTextLayout on the same pitch, drawn whole, underlines left out (the
    // cases that compare with it underline nothing).
    static QImage wholeLayout(const std::vector<BodyTextRun>& runs, int* lines) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const BodyTextRun& run : runs) {
            QTextLayout::FormatRange range;
            // A run starts where the text gathered so far ends, so the range must be taken before
            // the run's text is appended.
            range.start = static_cast<int>(text.size());
            range.length = static_cast<int>(run.text.size());
            range.format.setForeground(run.color);
            formats.append(range);
            text += run.text;
        }
        // QTextLayout breaks lines at the line separator, not at a newline. The swap is one
        // character for one, so the format ranges computed above still fit.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        layout.setFormats(formats);
        QTextOption option;
        // Breaks inside a word only when the word alone is wider than the line, which the
        // 90-letter word needs.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        *lines = 0;
        // createLine returns an invalid line once the text is used up. Each line needs its width
        // before the next is created, because the width decides where the next one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kWidth);
            line.setPosition(QPointF(0, *lines * kPitch));
            ++*lines;
        }
        layout.endLayout();
        QImage image = canvas(*lines);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        layout.draw(&painter, QPointF(0, 0));
        return image;
    }
};

struct LiveStep {
    QString committed;
    QString tentative;
};

struct GrowthCase {
    const char* name;
    std::vector<LiveStep> steps;
    // Each update's new layout stays within this many lines, however long the text: -1 where it must start over.
    int mostLinesLaidOut;
};

std::vector<LiveStep> committedWordByWord() {
    std::vector<LiveStep> steps;
    for (int words = 1; words <= 160; ++words) {
        // The tail holds the next three words, so each step commits the tail's first word and adds
        // one at the end. At 5 words, "Thursday" has just been committed and the tail is "because
        // half of".
        steps.push_back({prose(words), prose(3, words)});
    }
    return steps;
}

std::vector<LiveStep> tentativeTailChanging() {
    std::vector<LiveStep> steps;
    const QString committed = prose(300);
    // The lengths jump up and down, and the 0 drops the tentative run altogether. The starting
    // word moves too, so the tail changes in content as well as in length.
    for (int words : {1, 4, 9, 2, 14, 0, 6, 25, 3}) {
        steps.push_back({committed, prose(words, words * 3)});
    }
    return steps;
}

std::vector<LiveStep> committedReplacedMidway() {
    const QString committed = prose(150);
    QString corrected = committed;
    // Replaces 7 characters with 9 across word limits: "half of us" becomes "hameanwhiles", and
    // everything behind it shifts by two.
    corrected.replace(40, 7, QStringLiteral("meanwhile"));
    return {{committed, "and"},   {committed + " and", "then"}, {corrected, "then"},
            {prose(20), "again"}, {QString(), "started over"},  {prose(150), "from the top"}};
}

std::vector<LiveStep> lineEndsAndLongWords() {
    const QString unbroken(90, QLatin1Char('x'));
    std::vector<LiveStep> steps;
    QString committed = prose(30);
    for (int i = 0; i < 6; ++i) {
        // Even steps add a line end and 12 words, odd steps a 90-letter word and 9 words. The tail
        // is itself one unbroken word of 20, 40, 60, 80 and then 90 letters, since left() stops at
        // the string's end.
        committed += i % 2 == 0 ? "\n" + prose(12, i) : " " + unbroken + " " + prose(9, i);
        steps.push_back({committed, unbroken.left(20 * (i + 1))});
    }
    return steps;
}

// However the live text moves, the kept lines and the new ones draw exactly what one layout of the whole text
// draws, line for line; and while the text only grows at its end, an update lays out a few lines, not the text.
TEST_F(BodyTextLayoutTest, UpdatesDrawWhatAWholeLayoutDraws) {
    const GrowthCase cases[] = {
        {"words committed one at a time", committedWordByWord(), 4},
        {"the tentative tail changing", tentativeTailChanging(), 8},
        {"committed text replaced, shortened and cleared", committedReplacedMidway(), -1},
        {"line ends and words longer than a line", lineEndsAndLongWords(), -1},
    };
    for (const GrowthCase& test : cases) {
        SCOPED_TRACE(test.name);
        // One layout lives through all steps of a case, so lines kept from earlier updates end up
        // in the later pictures.
        BodyTextLayout layout(font(), kWidth, kPitch);
        int mostLaidOut = 0;
        for (std::size_t i = 0; i < test.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto runs = liveRuns(test.steps[i].committed, test.steps[i].tentative);
            layout.setRuns(runs);
            int wholeLines = 0;
            const QImage expected = wholeLayout(runs, &wholeLines);
            // Compared before the pictures because the line count sets the image height.
            ASSERT_EQ(layout.lineCount(), wholeLines);
            ASSERT_EQ(drawn(layout), expected);
            // The first update has no earlier lines to keep, so it does not count towards the
            // limit.
            if (i > 0) {
                mostLaidOut = std::max(mostLaidOut, layout.linesLaidOutByLastUpdate());
            }
        }
        if (test.mostLinesLaidOut >= 0) {
            EXPECT_LE(mostLaidOut, test.mostLinesLaidOut);
            // Without this a short text would meet the limit even if every update laid out all of
            // it. A limit of 4 asks for at least 13 lines at the end, a limit of 8 for at least
            // 25.
            EXPECT_GT(layout.lineCount(), 3 * test.mostLinesLaidOut) << "the text outgrows what an update lays out";
        }
    }
}

// A change before the kept lines (a committed word corrected, the colours of the runs swapped) lays the whole
// text out anew rather than keeping lines that no longer hold.
TEST_F(BodyTextLayoutTest, AChangeBeforeTheKeptLinesStartsOver) {
    const QString committed = prose(120);
    QString corrected = committed;
    // Turns "meeting" into "mMeting" without changing the length, so comparing lengths alone would
    // not reveal the change.
    corrected[5] = QLatin1Char('M');
    const struct {
        const char* name;
        std::vector<BodyTextRun> next;
    } cases[] = {
        {"a committed letter", liveRuns(corrected, "next")},
        {"the committed colour", {{committed, kTentative, false}, {" next", kTentative, false}}},
        {"an underline",
         {{committed.left(10), kBody, true}, {committed.mid(10), kBody, false}, {" next", kBody, false}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        BodyTextLayout layout(liveRuns(committed, "then"), font(), kWidth, kPitch);
        layout.setRuns(liveRuns(committed + " then", "next"));
        // Proves that this layout does keep lines on a plain growth step; otherwise the equality
        // below would also hold for one that always starts over.
        ASSERT_LT(layout.linesLaidOutByLastUpdate(), layout.lineCount());
        layout.setRuns(test.next);
        EXPECT_EQ(layout.linesLaidOutByLastUpdate(), layout.lineCount());
        EXPECT_EQ(drawn(layout), drawn(BodyTextLayout(test.next, font(), kWidth, kPitch)));
    }
}

// Of a long transcript, drawing a window draws the lines in it (and one on either side), and they come out as
// the same rows of the whole drawing.
TEST_F(BodyTextLayoutTest, DrawingAWindowDrawsOnlyItsLines) {
    BodyTextLayout layout(font(), kWidth, kPitch);
    QString committed;
    // Builds the transcript in 150 updates, so the drawing below also covers lines kept across
    // many of them.
    for (int words = 10; words <= 1500; words += 10) {
        committed = prose(words);
        layout.setRuns(liveRuns(committed, "and then"));
    }
    ASSERT_GT(committed.size(), 8000);
    ASSERT_GT(layout.lineCount(), 150);
    const QImage whole = drawn(layout);
    EXPECT_EQ(layout.linesDrawnByLastDraw(), layout.lineCount());

    for (const int firstRow : {0, 1000, 1013, static_cast<int>(layout.height()) - 60}) {
        SCOPED_TRACE(firstRow);
        QImage window(static_cast<int>(kWidth), 60, QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::transparent);
        QPainter painter(&window);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves the text up by firstRow, while the two limits stay in the text's own
        // coordinates: for 1000, the origin is -1000 and the limits are 1000 and 1060.
        layout.draw(painter, QPointF(0, -firstRow), kUnsure, firstRow, firstRow + 60);
        painter.end();
        EXPECT_LE(layout.linesDrawnByLastDraw(), 6);
        EXPECT_EQ(window, whole.copy(0, firstRow, window.width(), window.height()));
    }
}

// Uncertain words keep their underline under the word where the final text wraps, also when only a window of
// the text is drawn.
TEST_F(BodyTextLayoutTest, UnderlinesFollowTheirWordsIntoAWindow) {
    std::vector<BodyTextRun> runs;
    for (int i = 0; i < 40; ++i) {
        runs.push_back({" " + prose(6, i), kBody, false});
        runs.push_back({QStringLiteral(" Krumpendorf Anneliese"), kBody, true});
    }
    const BodyTextLayout layout(runs, font(), kWidth, kPitch);
    const QImage whole = drawn(layout);
    int underlinedRows = 0;
    for (int line = 0; line < layout.lineCount(); ++line) {
        bool underlined = false;
        for (int y = line * static_cast<int>(kPitch); y < (line + 1) * static_cast<int>(kPitch); ++y) {
            for (int x = 0; x < whole.width() && !underlined; ++x) {
                // Only a fully covered pixel matches, as blending at an edge changes its colour or
                // alpha. The underlined words are drawn in kBody, so their letters do not count.
                underlined = QColor::fromRgba(whole.pixel(x, y)) == kUnsure;
            }
        }
        underlinedRows += underlined ? 1 : 0;
    }
    EXPECT_GT(underlinedRows, layout.lineCount() / 2);

    // Starts 5 rows into the line with index 7, so the window's upper edge cuts through a line
    // instead of falling between two.
    const int firstRow = 7 * static_cast<int>(kPitch) + 5;
    QImage window(static_cast<int>(kWidth), 45, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    QPainter painter(&window);
    painter.setRenderHint(QPainter::Antialiasing);
    layout.draw(painter, QPointF(0, -firstRow), kUnsure, firstRow, firstRow + 45);
    painter.end();
    EXPECT_EQ(window, whole.copy(0, firstRow, window.width(), window.height()));
}

}  // namespace
}  // namespace veska
