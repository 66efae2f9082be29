/*
 * Renders the bubble panel offscreen and checks the item tree, the geometry and the pixels for the
 * states a BubbleStore can reach. Each test sends inputs to store_, lets the panel settle through
 * snap or animations_.settle, then looks items up by objectName and reads their properties.
 * Settling matters because layout is queued: heights and scroll offsets read straight after a send
 * may still belong to the previous state. Two clocks are involved: clock_ gives the store its time
 * and moves only when a test changes it, while animations_ lets the panel's own layout and
 * animations run.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QQuickItem>
#include <QVariantMap>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/BubbleInputs.h"
#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaUI/Bubble/BodyTextItem.h"
#include "VeskaUI/Bubble/BubbleMetrics.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace {

using testkit::ManualClock;

const std::string kBusy = "Server busy \u2014 your recording is waiting";
const std::string kLost = "Connection lost \u2014 your recording is waiting";
// Read as rich text this would show a bold x and ask for a local file as an image. Read as plain
// text, all its characters appear as they are.
const std::string kHtml = "<b>x</b><img src=\"file:///etc/passwd\">";

// words(3) gives "word1 word2 word3" and words(0) an empty string. A longer list begins with the
// shorter one, so going from words(30) to words(40) looks like a transcript that grows at its end.
std::string words(int count, const std::string& stem = "word") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += (i > 1 ? " " : "") + stem + std::to_string(i);
    }
    return text;
}

// The bubble panel over an offscreen window: every state rendered to a PNG in the build tree, items found by
// their objectName.
class BubbleViewTest : public testkit::GuiTestSuite {
protected:
    // The initializer uses clock_, which works because clock_ is declared before store_ and so
    // already exists.
    BubbleViewTest() : store_(clock_.source()) {
        controller_ = std::make_unique<BubblePanelController>(
            store_,
            [] {
                return UiRect{700, 300, 56, 56};
            },
            windowSystem_, *engine());
        store_.setHeaderLeft("0:12 \u00B7 en");
    }

    // Lets the queued layout (and any opacity animation) run and draw, then renders snapshots/bubble-<name>.png;
    // the picture measures the panel and shows the bubble's surface in its middle row, left of the text.
    QImage snap(const std::string& name) {
        animations_.settle(controller_->panel(), 150);
        const auto file = snapshotFolder() / ("bubble-" + name + ".png");
        const QImage image = testkit::snapshotImage(controller_->panel(), file);
        // The picture is measured in device pixels, so its size follows the screen's pixel ratio
        // and not just the panel's logical size.
        EXPECT_EQ(image.size(), testkit::devicePixelSize(controller_->panel())) << name;
        // A picture of a single colour means that nothing was drawn.
        EXPECT_GT(testkit::coloursIn(image, image.rect()), 1) << name;
        return image;
    }
    // Gives null when no item below the view has this objectName. Tests that use the result
    // directly depend on the name staying as it is in the view.
    QQuickItem* item(const char* objectName) const {
        return controller_->view()->findChild<QQuickItem*>(QString::fromLatin1(objectName));
    }
    // isVisible is false when a parent is hidden too, so this asks whether the item can really be
    // seen. A missing item counts as not shown.
    bool shown(const char* objectName) const {
        const QQuickItem* found = item(objectName);
        return found != nullptr && found->isVisible();
    }
    // Each line counts with its full lineHeight, then the spacing below the last line comes off
    // and 1 is added. Three lines give 3 * lineHeight - bodySpacing + 1.
    double boxHeight(int lines) const { return lines * BubbleMetrics::lineHeight - BubbleMetrics::bodySpacing() + 1; }
    QVariantList bodyRuns(const char* box) const {
        const auto children = item(box)->findChildren<QQuickItem*>();
        for (QQuickItem* child : children) {
            // Finds the text item by what it offers instead of by name: property() returns an
            // invalid value for a property the item doesn't have. The first descendant with runs
            // wins, and a box without one gives an empty list.
            if (child->property("runs").isValid()) {
                return child->property("runs").toList();
            }
        }
        return {};
    }
    BodyTextItem* bodyText(const char* box) const { return item(box)->findChild<BodyTextItem*>(); }

    testkit::AnimationClock animations_;
    ManualClock clock_;
    BubbleStore store_;
    UnavailablePanelWindowSystem windowSystem_{"offscreen", true};
    // Declared last so that it is destroyed first, while the store and window system it was built
    // on still exist.
    std::unique_ptr<BubblePanelController> controller_;
};

TEST_F(BubbleViewTest, LiveTextShowsItsLastThreeLinesAndFollowsTheSpeech) {
    testkit::startRecording(store_);
    store_.send(testkit::liveText(words(30), "still speaking"));
    snap("live-long");
    EXPECT_TRUE(shown("header"));
    EXPECT_TRUE(shown("liveStatus"));
    ASSERT_TRUE(shown("liveText"));
    QQuickItem* box = item("liveText");
    const int lines = box->property("lines").toInt();
    // The text has to overflow the box, otherwise there is nothing to scroll and the offset check
    // below would hold trivially.
    EXPECT_GT(lines, BubbleMetrics::liveLines);
    EXPECT_DOUBLE_EQ(box->height(), boxHeight(BubbleMetrics::liveLines));
    // The offset at which the last line touches the bottom of the box: a content height of 200 in
    // a box of 60 would give 140.
    const double endOffset = box->property("contentHeight").toDouble() - box->height();
    EXPECT_DOUBLE_EQ(box->property("contentY").toDouble(), endOffset);
    EXPECT_FALSE(item("finalScrollBar")->isVisible() && shown("finalText"));

    // Another word: still at the end.
    store_.send(testkit::liveText(words(40), "more"));
    animations_.settle(controller_->panel(), 50);
    // More lines mean that the end has moved, so the old offset would no longer pass the next
    // check.
    EXPECT_GT(box->property("lines").toInt(), lines);
    EXPECT_DOUBLE_EQ(box->property("contentY").toDouble(), box->property("contentHeight").toDouble() - box->height());
}

// The service's final comes as a rendering without live text before the take completes: the bubble keeps the
// live height over that gap instead of shrinking under "Finishing…" and regrowing with the final text.
TEST_F(BubbleViewTest, StopKeepsTheLiveHeightUntilTheFinal) {
    testkit::startRecording(store_);
    animations_.settle(controller_->panel(), 50);
    // The height without any live text, used as the baseline here and again for the next take at
    // the end.
    const double statusOnly = item("bubble")->height();
    store_.send(testkit::liveText(words(18), "and more"));
    animations_.settle(controller_->panel(), 50);
    const double live = item("bubble")->height();
    // If live text didn't make the bubble taller, keeping the height and shrinking back could not
    // be told apart.
    ASSERT_GT(live, statusOnly);

    store_.send(testkit::takeTo(TakeState::stopping()));
    RenderedOutput finalRendering;
    // Only the final fields are filled in, so this update carries no live text, and the take has
    // not completed yet.
    finalRendering.isFinal = true;
    finalRendering.finalText = words(18);
    store_.send(BubbleInput::take(TakeStateChange::textUpdated(finalRendering)));
    snap("stopping-final-rendering");
    EXPECT_EQ(store_.committed(), QString()) << "the live text is cleared, as the machine does";
    EXPECT_TRUE(shown("liveStatus"));
    EXPECT_DOUBLE_EQ(item("bubble")->height(), live);

    store_.send(testkit::completedWith(words(18)));
    animations_.settle(controller_->panel(), 50);
    EXPECT_TRUE(shown("finalText"));

    // The next take starts from the status line alone: nothing held over from the last one.
    testkit::startRecording(store_);
    animations_.settle(controller_->panel(), 50);
    EXPECT_FALSE(shown("liveText"));
    EXPECT_DOUBLE_EQ(item("bubble")->height(), statusOnly);
}

TEST_F(BubbleViewTest, LiveStatusAloneOrTentativeTextWithoutLeadingBlank) {
    testkit::startRecording(store_);
    snap("live-empty");
    EXPECT_TRUE(shown("liveStatus"));
    EXPECT_FALSE(shown("liveText"));

    store_.send(testkit::liveText("", "tentative only"));
    snap("live-tentative");
    ASSERT_TRUE(shown("liveText"));
    const QVariantList runs = bodyRuns("liveText");
    // With nothing committed there must be one run, not an empty run followed by the tentative
    // one.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toMap().value("text").toString(), QStringLiteral("tentative only"));

    store_.send(testkit::liveText("said", "maybe"));
    animations_.settle(controller_->panel(), 30);
    const QVariantList both = bodyRuns("liveText");
    ASSERT_EQ(both.size(), 2);
    // The blank between the two parts belongs to the tentative run. It appears only when committed
    // text stands before it, which is why "tentative only" above has none.
    EXPECT_EQ(both[1].toMap().value("text").toString(), QStringLiteral(" maybe"));
    EXPECT_EQ(both[1].toMap().value("color").value<QColor>(), toQColor(UiTokens::textTentative));
}

// A transcript far longer than the box: the text paints a strip of the box's height at its end, where the box
// shows it, an update lays out a few lines, and screen readers still get the whole text.
TEST_F(BubbleViewTest, ALongLiveTextPaintsOnlyWhatTheBoxShows) {
    testkit::startRecording(store_);
    store_.send(testkit::liveText(words(1200), "still speaking"));
    const QImage image = snap("live-very-long");
    QQuickItem* box = item("liveText");
    BodyTextItem* text = bodyText("liveText");
    ASSERT_NE(text, nullptr);
    // Far more lines than the box can show, so the limits on painted and drawn lines below really
    // test something.
    ASSERT_GT(text->lineCount(), 100);
    const QRectF painted = text->paintedArea();
    // The strip ends where the text ends, which is the part a live box scrolled to its end shows.
    EXPECT_DOUBLE_EQ(painted.bottom(), text->height());
    EXPECT_LE(painted.height(), box->height() + 1);
    EXPECT_LE(text->layout().linesDrawnByLastDraw(), BubbleMetrics::liveLines + 2);
    EXPECT_GT(testkit::coloursIn(image, testkit::placeInPicture(image, *box)), 2) << "the last lines are drawn";

    store_.send(testkit::liveText(words(1201), "speaking"));
    animations_.settle(controller_->panel(), 50);
    // The new transcript starts with the same 1200 words, so only its end has to be laid out
    // again. Laying out the whole text would take more than 100 lines and fail here.
    EXPECT_LE(text->layout().linesLaidOutByLastUpdate(), 4);
    EXPECT_DOUBLE_EQ(text->paintedArea().bottom(), text->height());
    // Committed and tentative text joined by one blank, including all the words outside the
    // painted strip.
    EXPECT_EQ(text->accessibleText().toStdString(), words(1201) + " speaking");

    // Read without settling first: the accessible text has to be current as soon as send returns,
    // before any layout or painting.
    store_.send(testkit::liveText("", "tentative only"));
    EXPECT_EQ(text->accessibleText().toStdString(), "tentative only");
}

// A screen reader reads the live text whole: what the bridge finds once it starts listening, and each update while
// it listens. Without one, updates announce nothing and the joined text is not made.
TEST_F(BubbleViewTest, TheLiveTextReadsWholeOnceAnAccessibilityBridgeListens) {
    if (applicationsStarted() > 1) {
        GTEST_SKIP() << "the toolkit makes accessible interfaces of its items only with the first application object "
                        "of a process; CTest runs this suite in a process of its own";
    }
    testkit::startRecording(store_);
    store_.send(testkit::liveText(words(40), "still speaking"));
    animations_.settle(controller_->panel(), 30);
    BodyTextItem* text = bodyText("liveText");
    ASSERT_NE(text, nullptr);
    const auto readName = [text] {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(text);
        // A missing interface becomes readable text, so the comparison fails with a clear message
        // instead of a crash.
        return accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : std::string("(none)");
    };
    // The check for silence below means something only while nothing is listening.
    ASSERT_FALSE(QAccessible::isActive());
    int announced = 0;
    QObject::connect(text, &BodyTextItem::accessibleTextChanged, [&announced] { ++announced; });
    store_.send(testkit::liveText(words(41), "still"));
    EXPECT_EQ(announced, 0);

    QAccessible::setActive(true);
    // This text arrived before the bridge was active and was not announced, so the name has to be
    // correct when it is asked for, not only after a change signal.
    EXPECT_EQ(readName(), words(41) + " still");
    store_.send(testkit::liveText(words(42), "speaking"));
    EXPECT_EQ(readName(), words(42) + " speaking");
    store_.send(testkit::liveText("", "tentative only"));
    EXPECT_EQ(readName(), "tentative only");
    // The flag belongs to the whole process, so it is put back for the tests that run later. The
    // checks since it was set are EXPECTs, which don't return early and skip this line.
    QAccessible::setActive(false);
}

// A long final text scrolled by its bar: the painted strip follows the box down the text.
TEST_F(BubbleViewTest, ScrolledFinalTextPaintsWhereTheBoxNowShows) {
    testkit::finishWith(store_, words(300, "final"));
    snap("final-very-long-top");
    BodyTextItem* text = bodyText("finalText");
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->paintedArea().top(), 0.0);
    for (int i = 0; i < 5; ++i) {
        QMetaObject::invokeMethod(item("finalScrollBar"), "increase");
    }
    const QImage image = snap("final-very-long-scrolled");
    const double contentY = item("finalText")->property("contentY").toDouble();
    // The text must have moved well away from the top, or the strip's new position would hardly
    // differ from the old one.
    ASSERT_GT(contentY, 100.0);
    // The strip starts on a whole pixel at or just above the top of the box: a contentY of 123.4
    // gives 123. Rounding up could leave a gap at the box's upper edge.
    EXPECT_DOUBLE_EQ(text->paintedArea().top(), std::floor(contentY));
    EXPECT_LE(text->layout().linesDrawnByLastDraw(), BubbleMetrics::finalLines + 3);
    EXPECT_GT(testkit::coloursIn(image, testkit::placeInPicture(image, *item("finalText"))), 2);
}

TEST_F(BubbleViewTest, FinalTextUnderlinesUncertainWordsInTheUnsureColour) {
    // A range runs from its first character to one past its last: "Meet " takes 5 characters and
    // "Anneliese" 9, giving 5 to 14. After " at the " with 8 more, "Krumpendorf" starts at 22 and
    // ends at 33.
    const std::string text = "Meet Anneliese at the Krumpendorf station tomorrow.";
    // "Anneliese" and "Krumpendorf" as UTF-16 ranges.
    testkit::finishWith(store_, text, {{5, 14}, {22, 33}});
    const QImage image = snap("final-uncertain");
    // The PNG keeps the transparent shadow margin transparent.
    ASSERT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    ASSERT_TRUE(shown("finalText"));
    EXPECT_TRUE(shown("clickToCopy"));
    EXPECT_FALSE(shown("finalNote"));
    // Two marked words split the sentence into five runs: "Meet ", "Anneliese", " at the ",
    // "Krumpendorf" and " station tomorrow."
    EXPECT_EQ(bodyRuns("finalText").size(), 5);
    // Compares with a tolerance of 12 because smoothed edges blend with the background. The plain
    // picture below must have no such pixel, which shows that the colour comes from the underlines
    // alone.
    EXPECT_GT(testkit::pixelsNear(image, toQColor(UiTokens::unsure), 12), 40);

    // Without ranges the plain text is drawn, and nothing is underlined.
    BubbleStore plain(clock_.source());
    testkit::finishWith(store_, text);
    const QImage plainImage = snap("final-plain");
    EXPECT_EQ(testkit::pixelsNear(plainImage, toQColor(UiTokens::unsure), 12), 0);
}

TEST_F(BubbleViewTest, LongFinalTextShowsEightLinesFromTheTopWithAScrollBar) {
    testkit::finishWith(store_, words(120, "final"));
    snap("final-long");
    QQuickItem* box = item("finalText");
    ASSERT_TRUE(box->isVisible());
    // The text must be longer than the box, or neither the capped height nor the scroll bar would
    // be tested.
    EXPECT_GT(box->property("lines").toInt(), BubbleMetrics::finalLines);
    EXPECT_DOUBLE_EQ(box->height(), boxHeight(BubbleMetrics::finalLines));
    EXPECT_DOUBLE_EQ(box->property("contentY").toDouble(), 0.0);
    EXPECT_TRUE(item("finalScrollBar")->isVisible());
}

// The scroll bar stands in the trailing padding: no line of the text runs under it.
TEST_F(BubbleViewTest, FinalScrollBarStaysClearOfTheText) {
    testkit::finishWith(store_, words(120, "final"));
    snap("final-long-bar");
    QQuickItem* bar = item("finalScrollBar");
    QQuickItem* box = item("finalText");
    ASSERT_TRUE(bar->isVisible());
    QQuickItem* bubble = item("bubble");
    // Bar and text are both converted to the bubble's coordinates, since their own positions are
    // relative to their parents and can't be compared directly.
    const QRectF barRect = bar->mapRectToItem(bubble, QRectF(0, 0, bar->width(), bar->height()));
    const QRectF textRect = box->mapRectToItem(bubble, QRectF(0, 0, box->width(), box->height()));
    EXPECT_GE(barRect.left(), textRect.right());
    EXPECT_LE(barRect.right(), bubble->width() - 1) << "inside the hairline border";
    EXPECT_DOUBLE_EQ(barRect.top(), textRect.top());
    EXPECT_DOUBLE_EQ(barRect.height(), textRect.height());
    // It still scrolls the text.
    QMetaObject::invokeMethod(bar, "increase");
    // Lets the scrolling finish before the offset is read.
    animations_.settle(controller_->panel(), 50);
    EXPECT_GT(box->property("contentY").toDouble(), 0.0);
}

TEST_F(BubbleViewTest, WordBusyShowsOnlyItsLine) {
    testkit::finishWith(store_, "Text for the document.");
    store_.send(BubbleInput::wordHold());
    snap("final-word-busy");
    // The final text and its copy hint have to give way to this line, not stand beside it.
    EXPECT_TRUE(shown("wordBusy"));
    EXPECT_FALSE(shown("finalText"));
    EXPECT_FALSE(shown("clickToCopy"));
}

TEST_F(BubbleViewTest, CopiedAndInsertedAtSeveralFadePoints) {
    testkit::finishWith(store_, "Copied words stay a moment.");
    store_.clickBody();
    snap("copied");
    EXPECT_TRUE(shown("copiedLine"));
    EXPECT_TRUE(shown("finalText"));

    testkit::finishWith(store_, "Inserted words fade away.");
    store_.send(BubbleInput::inserted(1234));
    struct Point {
        // Time added since the previous point, not since the insertion: the three ticks come 0,
        // 900 and 3900 ms after it on clock_.
        std::uint64_t afterMs;
        const char* name;
    };
    // Above any possible opacity, so the first point passes the strict comparison even when the
    // bubble is still solid.
    double lastAlpha = 2;
    for (const Point& point :
         {Point{0, "inserted-0ms"}, Point{900, "inserted-900ms"}, Point{3000, "inserted-3000ms"}}) {
        clock_.nowMs += point.afterMs;
        store_.send(BubbleInput::tick());
        snap(point.name);
        EXPECT_TRUE(shown("insertedStatus")) << point.name;
        EXPECT_LT(controller_->alpha(), lastAlpha) << point.name;
        // The panel has to take over the store's opacity, not run a fade of its own; the small
        // tolerance only covers rounding.
        EXPECT_NEAR(controller_->alpha(), store_.opacity(), 1e-9) << point.name;
        lastAlpha = controller_->alpha();
    }
    EXPECT_LT(lastAlpha, 0.5);
}

TEST_F(BubbleViewTest, EveryProblemCardRenders) {
    struct Card {
        const char* name;
        std::function<void(BubbleStore&)> reach;
        bool hasTitle;
        // The exact number of buttons, or -1 where the table leaves it open. Even then the button
        // row's visibility is checked against the store's own count.
        int buttons;
    };
    const std::vector<Card> cards{
        {"waiting-busy",
         [](BubbleStore& s) {
             testkit::startRecording(s);
             s.send(testkit::takeTo(TakeState::waiting(kBusy)));
         },
         false, -1},
        {"waiting-offline",
         [](BubbleStore& s) {
             testkit::startRecording(s);
             s.send(testkit::takeTo(TakeState::waiting(kLost)));
         },
         false, -1},
        {"waiting-confirm",
         [](BubbleStore& s) {
             testkit::startRecording(s);
             s.send(testkit::takeTo(TakeState::waiting(kBusy)));
             s.send(BubbleInput::micTappedWhileWaiting());
         },
         false, 2},
        {"retrying",
         [](BubbleStore& s) {
             testkit::startRecording(s);
             s.send(testkit::takeTo(TakeState::stopping()));
             s.send(testkit::takeTo(TakeState::retryingBusy(8000)));
         },
         false, 2},
        {"failed-retryable", [](BubbleStore& s) { s.send(BubbleInput::takeFailed("lost", true, std::nullopt)); }, false,
         2},
        {"terminal-too-long", [](BubbleStore& s) { s.send(BubbleInput::takeFailed("long", false, "too_long")); }, false,
         -1},
        {"terminal-forbidden-origin",
         [](BubbleStore& s) { s.send(BubbleInput::takeFailed("no", false, "forbidden_origin")); }, true, -1},
        {"terminal-client-outdated",
         [](BubbleStore& s) { s.send(BubbleInput::takeFailed("old", false, "client_outdated")); }, false, -1},
        {"terminal-other", [](BubbleStore& s) { s.send(BubbleInput::takeFailed(kHtml, false, std::nullopt)); }, false,
         -1},
        {"mic-access-off", [](BubbleStore& s) { s.send(BubbleInput::micDenied()); }, false, -1},
        {"update-needed", [](BubbleStore& s) { s.send(BubbleInput::updateNeeded()); }, false, -1},
        {"no-text",
         [](BubbleStore& s) {
             testkit::startRecording(s);
             s.send(testkit::completedWith(""));
         },
         false, 0},
    };
    for (const Card& card : cards) {
        SCOPED_TRACE(card.name);
        // All cards share one store, so a new take clears the previous card first. Cards such as
        // mic-access-off start no take of their own.
        store_.send(BubbleInput::takeStarted());
        card.reach(store_);
        const QImage image = snap(std::string("problem-") + card.name);
        // Without a card to present, the item checks below would say nothing. A failure here ends
        // the whole test, so the remaining cards are not tried.
        ASSERT_TRUE(store_.hasPresentation());
        EXPECT_TRUE(shown("problemCard"));
        EXPECT_FALSE(shown("header"));
        EXPECT_EQ(shown("cardTitle"), card.hasTitle);
        // Compared with the store's answer instead of a column in the table: the test is that the
        // view obeys the store, whichever way it decides.
        EXPECT_EQ(shown("closeButton"), store_.showsClose());
        const int buttons = static_cast<int>(store_.presentationButtons().size());
        if (card.buttons >= 0) {
            EXPECT_EQ(buttons, card.buttons);
        }
        // With no buttons, as on the no-text card, the whole row must be hidden and not left as an
        // empty strip.
        EXPECT_EQ(shown("cardButtons"), buttons > 0);
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(BubbleViewTest, TextFromOutsideIsShownLiterally) {
    testkit::startRecording(store_);
    store_.setHeaderRight(kHtml);
    store_.send(testkit::liveText(kHtml, kHtml));
    snap("html-literal");
    // Every text item of the view is plain text: markup in a transcript or a name is shown, never parsed.
    int textItems = 0;
    // Hidden items are found too, so text that appears only in other states is checked here as
    // well.
    const auto items = controller_->view()->findChildren<QQuickItem*>();
    for (const QQuickItem* candidate : items) {
        // Matched by class name because the toolkit has no public header for its text item.
        if (candidate->inherits("QQuickText")) {
            ++textItems;
            // 0 is PlainText. The toolkit's default, AutoText, would guess from the content and
            // could treat a transcript as markup, so each text item has to set the format itself.
            EXPECT_EQ(candidate->property("textFormat").toInt(), 0) << candidate->objectName().toStdString();
        }
    }
    // Guards against a loop that matched nothing and so passed without checking any item.
    EXPECT_GT(textItems, 5);
    const QQuickItem* headerRight = item("headerRight");
    EXPECT_EQ(headerRight->property("text").toString().toStdString(), kHtml);
    // The transcript box draws its own runs and isn't covered by the loop above, so its text is
    // compared directly.
    EXPECT_EQ(bodyRuns("liveText")[0].toMap().value("text").toString().toStdString(), kHtml);
}

TEST_F(BubbleViewTest, CloseButtonAndHeaderReserveFollowTheMachine) {
    store_.send(BubbleInput::micDenied());
    snap("close-on-card");
    // The expected value comes from the store, so a change in when closing is offered needs no
    // edit here, while a view that ignores the store fails.
    EXPECT_EQ(shown("closeButton"), store_.showsClose());
    testkit::finishWith(store_, "Short.");
    snap("final-short");
    EXPECT_EQ(shown("closeButton"), store_.showsClose());
}

}  // namespace
}  // namespace veska
