#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMargins>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/BubbleInputs.h"
#include "TestSupport/FindItem.h"
#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaUI/Popover/LogWindow.h"
#include "VeskaUI/Popover/PopoverWindow.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace {

using namespace std::chrono_literals;

struct KeptClipboard final : TextClipboard {
    void writePlainText(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

DictationEntry dictation(int n, std::string text, std::optional<std::string> app = "Text Editor",
                         UncertainRangeList uncertain = {}) {
    Uuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return DictationEntry(Uuid(bytes), std::move(text), std::chrono::system_clock::time_point{} + 480000h + n * 1min,
                          std::move(app), 1234, std::nullopt, std::move(uncertain));
}

class PopoverTestBase : public testkit::GuiTestSuite {
protected:
    void SetUp() override {
        store_.actions.openLog = [this] { calls_.push_back("openLog"); };
        store_.actions.openSettings = [this] { calls_.push_back("openSettings"); };
        store_.actions.quit = [this] { calls_.push_back("quit"); };
        store_.setStatusLine("Ready to dictate");
    }
    QQuickItem* item(QQuickWindow& window, const QString& name) {
        auto* found = testkit::findItem(window.contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Whether the picture shows something where the item is: more than the one colour of a bare background.
    static bool drawnAt(const QImage& picture, QQuickItem* target) {
        return target != nullptr && testkit::coloursIn(picture, testkit::placeInPicture(picture, *target)) > 1;
    }
    void click(QQuickItem* control) {
        ASSERT_NE(control, nullptr);
        // Taken first: a click that closes a popup takes the control out of the window.
        QQuickWindow* window = control->window();
        ASSERT_NE(window, nullptr);
        QMetaObject::invokeMethod(control, "clicked");
        animations_.settle(*window, 20);
    }
    // A real pointer click at the item's centre, through the window.
    void pressAt(QQuickWindow& window, QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = window.mapToGlobal(local.toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        animations_.settle(window, 20);
    }
    void fillLog(int count) {
        for (int i = 1; i <= count; ++i) {
            store_.add(dictation(i, "Dictation number " + std::to_string(i) +
                                        " runs long enough that the popover has to cut it short somewhere."));
        }
    }

    testkit::AnimationClock animations_;
    InMemoryKeyValueStore defaults_;
    KeptClipboard clipboard_;
    AppStore store_{defaults_, std::nullopt, clipboard_};
    testkit::ManualClock clock_;
    BubbleStore bubble_{clock_.source()};
    std::vector<std::string> calls_;
    std::vector<QString> opened_;
};

class PopoverViewTest : public PopoverTestBase {};

TEST_F(PopoverViewTest, SectionsRowsAndBanner) {
    PopoverWindow popover(engine().get(), store_, bubble_, [this](const QString& url) { opened_.push_back(url); });
    popover.showAt(QRect(400, 0, 24, 24));
    animations_.settle(popover, 50);
    EXPECT_EQ(popover.width(), 288);
    EXPECT_TRUE(item(popover, "historyEmpty")->isVisible());
    EXPECT_FALSE(item(popover, "outdatedBanner")->isVisible());
    EXPECT_FALSE(item(popover, "problemCard")->isVisible());
    const QImage empty = testkit::snapshotImage(popover, snapshotFolder() / "popover-empty.png");
    ASSERT_EQ(empty.size(), testkit::devicePixelSize(popover));
    EXPECT_TRUE(drawnAt(empty, item(popover, "historyEmpty")));

    fillLog(7);
    store_.setApiOutdated(ApiInfo(1, std::nullopt, std::string("This version stops working on 1 March.")));
    bubble_.send(BubbleInput::takeFailed("lost", true, std::nullopt));
    animations_.settle(popover, 50);
    popover.showAt(QRect(400, 0, 24, 24));
    animations_.settle(popover, 50);
    EXPECT_FALSE(item(popover, "historyEmpty")->isVisible());
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(item(popover, "recent" + QString::number(i)), nullptr);
    EXPECT_EQ(testkit::findItem(popover.contentItem(), "recent5"), nullptr);
    EXPECT_EQ(testkit::findItem(item(popover, "recent0"), "previewText")->property("text").toString(),
              QString::fromStdString(store_.log().entries()[0].preview(48)));
    EXPECT_TRUE(item(popover, "problemCard")->isVisible());
    EXPECT_TRUE(item(popover, "cardButton0")->property("primary").toBool());
    const QImage full = testkit::snapshotImage(popover, snapshotFolder() / "popover-full.png");
    ASSERT_EQ(full.size(), testkit::devicePixelSize(popover));
    EXPECT_TRUE(drawnAt(full, item(popover, "recent0")));
    EXPECT_TRUE(drawnAt(full, item(popover, "problemCard")));
    EXPECT_TRUE(drawnAt(full, item(popover, "outdatedMessage")));

    // A click on the second row copies that entry and marks it.
    pressAt(popover, item(popover, "recent1"));
    animations_.settle(popover, 20);
    ASSERT_EQ(clipboard_.texts.size(), 1u);
    EXPECT_EQ(clipboard_.texts[0], store_.log().entries()[1].text);
    EXPECT_EQ(testkit::findItem(item(popover, "recent1"), "rightMeta")->property("text").toString(), "Copied");
    writeSnapshot(popover, snapshotFolder() / "popover-copied.png");

    // The banner's button: the notice's address, else the default page; the message only when not empty.
    click(item(popover, "getUpdate"));
    store_.setApiOutdated(ApiInfo(1, std::string("https://example.org/update"), std::string()));
    animations_.settle(popover, 20);
    EXPECT_FALSE(item(popover, "outdatedMessage")->isVisible());
    click(item(popover, "getUpdate"));
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0].toStdString(), ApiCompat::defaultUpdateURL());
    EXPECT_EQ(opened_[1], "https://example.org/update");

    // The card's button acts like the bubble's own.
    std::vector<BubbleEffect> effects;
    bubble_.onEffects = [&](const std::vector<BubbleEffect>& list) {
        effects.insert(effects.end(), list.begin(), list.end());
    };
    click(item(popover, "cardButton0"));
    EXPECT_EQ(effects.size(), 1u);

    click(item(popover, "openLog"));
    click(item(popover, "openSettings"));
    click(item(popover, "quit"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"openLog", "openSettings", "quit"}));

    // Escape closes it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    popover.rootObject()->forceActiveFocus();
    QCoreApplication::sendEvent(&popover, &escape);
    animations_.settle(popover, 20);
    EXPECT_FALSE(popover.isVisible());
}

// The arrows walk every row the keyboard reaches, in the order they show, and wrap at both ends; before any row
// has the focus Down enters at the first and Up at the last. Each row adds to what the one before left: the
// bare menu, two recent dictations, then the update notice and the problem card with their buttons above them.
TEST_F(PopoverViewTest, ArrowsWalkEveryRowInOrderAndWrap) {
    PopoverWindow popover(engine().get(), store_, bubble_, [](const QString&) {});
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&popover, &event);
        animations_.settle(popover, 20);
    };
    const auto focused = [&] {
        QQuickItem* item = popover.activeFocusItem();
        return item != nullptr ? item->objectName() : QStringLiteral("(none)");
    };
    // The focus ring is the focused row's child that draws an outline.
    const auto ringShown = [&] {
        QQuickItem* item = popover.activeFocusItem();
        if (item == nullptr) return false;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(),
                           [](QQuickItem* child) { return child->property("inset").isValid() && child->isVisible(); });
    };
    const auto walk = [](const QStringList& names) { return names.join(" > ").toStdString(); };
    const QStringList menu{"openLog", "openSettings", "quit"};
    struct Case {
        const char* name;
        std::function<void()> add;
        QStringList rowsBeforeMenu;
    };
    const Case cases[] = {
        {"the menu alone", [] {}, {}},
        {"two recent dictations", [this] { fillLog(2); }, {"recent0", "recent1"}},
        {"the update notice and the problem card",
         [this] {
             store_.setApiOutdated(ApiInfo(1, std::nullopt, std::string("This version stops working soon.")));
             bubble_.send(BubbleInput::takeFailed("lost", true, std::nullopt));
         },
         {"getUpdate", "cardButton0", "cardButton1", "recent0", "recent1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.add();
        animations_.settle(popover, 50);
        popover.showAt(QRect(400, 0, 24, 24));
        animations_.settle(popover, 50);
        const QStringList rows = c.rowsBeforeMenu + menu;
        if (c.rowsBeforeMenu.contains("cardButton1")) {
            ASSERT_NE(testkit::findItem(popover.contentItem(), "cardButton1"), nullptr) << "the card has two buttons";
            EXPECT_EQ(testkit::findItem(popover.contentItem(), "cardButton2"), nullptr);
        }

        popover.rootObject()->forceActiveFocus();
        press(Qt::Key_Up);
        EXPECT_EQ(focused(), rows.last()) << "Up enters at the last row";
        popover.rootObject()->forceActiveFocus();
        QStringList down;
        for (qsizetype i = 0; i <= rows.size(); ++i) {
            press(Qt::Key_Down);
            down << focused();
            EXPECT_TRUE(ringShown()) << focused().toStdString();
        }
        EXPECT_EQ(walk(down), walk(rows + QStringList{rows.first()})) << "Down from nothing, every row and around";
        QStringList up;
        for (qsizetype i = 0; i <= rows.size(); ++i) {
            press(Qt::Key_Up);
            up << focused();
        }
        const QStringList reversed(rows.rbegin(), rows.rend());
        EXPECT_EQ(walk(up), walk(reversed + QStringList{rows.last()})) << "Up from the first row, around to it";
        popover.hide();
        animations_.settle(popover, 20);
    }

    // Return on a row the arrows reached copies it, and the focus stays on it when the copy remakes the rows.
    popover.showAt(QRect(400, 0, 24, 24));
    animations_.settle(popover, 50);
    popover.rootObject()->forceActiveFocus();
    for (int i = 0; i < 10 && focused() != "recent1"; ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(focused(), "recent1");
    press(Qt::Key_Return);
    ASSERT_FALSE(clipboard_.texts.empty());
    EXPECT_EQ(clipboard_.texts.back(), store_.log().entries()[1].text);
    EXPECT_TRUE(animations_.advanceUntil([&] { return focused() == "recent1"; }));

    // Closed with a row focused and opened again: no row has the focus, and Down enters at the first.
    popover.hide();
    animations_.settle(popover, 20);
    popover.showAt(QRect(400, 0, 24, 24));
    animations_.settle(popover, 50);
    EXPECT_EQ(popover.activeFocusItem(), popover.rootObject());
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), "getUpdate");
}

TEST_F(PopoverViewTest, PlacementStaysOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    EXPECT_EQ(PopoverWindow::placement(QRect(600, 0, 24, 24), screen, 300), QPoint(468, 28));
    EXPECT_EQ(PopoverWindow::placement(QRect(1260, 0, 20, 24), screen, 300), QPoint(992, 28));
    EXPECT_EQ(PopoverWindow::placement(QRect(0, 776, 24, 24), screen, 300), QPoint(0, 472));
}

// A popover too tall for the room above and below an anchor part-way down the screen (the on-screen
// microphone) goes beside it, never over it.
TEST_F(PopoverViewTest, PlacementNeverCoversTheAnchor) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect anchor;
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {"tray at the top: below", QRect(600, 0, 24, 24), QSize(288, 600), QPoint(468, 28)},
        {"microphone low on the screen: above", QRect(1180, 700, 56, 56), QSize(288, 600), QPoint(992, 96)},
        {"microphone at the right edge, mid-height: to its left", QRect(1200, 380, 56, 56), QSize(288, 640),
         QPoint(908, 88)},
        {"microphone at the left edge, mid-height: to its right", QRect(0, 380, 56, 56), QSize(288, 640),
         QPoint(60, 88)},
        {"microphone near the top, taller than the rest: to its left", QRect(1200, 100, 56, 56), QSize(288, 780),
         QPoint(908, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = PopoverWindow::placement(c.anchor, screen, c.size);
        EXPECT_EQ(at, c.expected);
        const QRect placed(at, c.size);
        EXPECT_FALSE(placed.intersects(c.anchor));
        EXPECT_TRUE(screen.contains(placed));
    }
}

// The shadowed frame: the popover keeps its 288 and gets an edge; a window under it, larger by the margin,
// shows the shadow falling on what was under the windows, darker below the card than above it. The header starts
// with the microphone glyph.
TEST_F(PopoverViewTest, ShadowedPopoverHasAnEdgeAShadowAndTheHeaderGlyph) {
    fillLog(3);
    PopoverWindow popover(
        engine().get(), store_, bubble_, [](const QString&) {}, PopoverWindow::Frame::shadowed);
    popover.showAt(QRect(400, 0, 24, 24));
    animations_.settle(popover, 80);
    EXPECT_EQ(popover.width(), PopoverWindow::popoverWidth);
    QQuickView* shadow = popover.shadowWindow();
    ASSERT_NE(shadow, nullptr);
    ASSERT_TRUE(shadow->isVisible());
    const int margin = PopoverWindow::shadowMargin;
    EXPECT_EQ(shadow->geometry(), popover.geometry().marginsAdded(QMargins(margin, margin, margin, margin)));
    EXPECT_TRUE(shadow->flags().testFlag(Qt::WindowTransparentForInput));

    // A known backdrop (an offscreen screen has nothing to picture): white, as a light window under it.
    QImage white(shadow->size(), QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    shadow->rootObject()->setProperty("backdrop", white);
    animations_.settle(*shadow, 50);
    const QImage shade = shadow->grabWindow();
    ASSERT_FALSE(shade.isNull());
    const double ratio = shade.width() / static_cast<double>(shadow->width());
    const auto gray = [&](const QImage& image, int x, int y) {
        return qGray(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
    };
    const int middle = shadow->width() / 2;
    const int cardBottom = shadow->height() - margin;
    EXPECT_EQ(gray(shade, 1, 1), 255) << "the backdrop shows at the corner";
    EXPECT_LT(gray(shade, middle, cardBottom + 3), 245) << "shadow under the card";
    EXPECT_LT(gray(shade, middle, cardBottom + 3), gray(shade, middle, margin - 3)) << "it falls downwards";

    // The edge: darker than the paper just inside it.
    const QImage card = popover.grabWindow();
    ASSERT_FALSE(card.isNull());
    EXPECT_LT(gray(card, 0, popover.height() / 2), gray(card, 3, popover.height() / 2) - 20);
    // Composed as the desktop shows them, for a look.
    QImage composed = shade.copy();
    QPainter(&composed).drawImage(QPointF(margin * ratio, margin * ratio), card);
    composed.save(QString::fromStdString((snapshotFolder() / "popover-shadowed.png").string()));

    QQuickItem* glyph = item(popover, "headerGlyph");
    QQuickItem* status = item(popover, "statusLine");
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_EQ(glyph->width(), 13);
    EXPECT_GE(status->x(), glyph->x() + glyph->width() + 8);

    popover.hide();
    animations_.settle(popover, 20);
    EXPECT_FALSE(shadow->isVisible()) << "the shadow goes with the popover";

    // Under a compositor the shadow's window is translucent and no picture is taken.
    PopoverWindow composited(
        engine().get(), store_, bubble_, [](const QString&) {}, PopoverWindow::Frame::translucentShadow);
    composited.showAt(QRect(400, 0, 24, 24));
    animations_.settle(composited, 50);
    ASSERT_NE(composited.shadowWindow(), nullptr);
    EXPECT_TRUE(composited.shadowWindow()->isVisible());
    EXPECT_EQ(composited.shadowWindow()->color(), QColor(Qt::transparent));
    EXPECT_TRUE(composited.shadowWindow()->rootObject()->property("backdrop").value<QImage>().isNull());
    EXPECT_EQ(popover.width(), PopoverWindow::popoverWidth);
}

TEST_F(PopoverViewTest, DesktopOpenerRunsXdgOpen) {
    QTemporaryDir dir;
    const std::string script = dir.path().toStdString() + "/xdg-open";
    const std::string record = dir.path().toStdString() + "/opened";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir.path().toStdString() + ":" + oldPath).c_str(), 1);
    PopoverModel::desktopOpener()(QStringLiteral("https://example.org/u"));
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(
        processUntil([&] { return std::filesystem::exists(record) && std::filesystem::file_size(record) > 0; }));
    std::stringstream text;
    text << std::ifstream(record).rdbuf();
    EXPECT_EQ(text.str(), "https://example.org/u\n");
}

TEST_F(PopoverViewTest, LogWindowListsCopiesAndDeletes) {
    LogWindow window(engine().get(), store_);
    window.present();
    animations_.settle(window, 50);
    EXPECT_TRUE(item(window, "historyEmpty")->isVisible());
    const QImage empty = testkit::snapshotImage(window, snapshotFolder() / "log-empty.png");
    ASSERT_EQ(empty.size(), testkit::devicePixelSize(window));
    EXPECT_TRUE(drawnAt(empty, item(window, "historyEmpty")));
    EXPECT_EQ(window.minimumSize(), QSize(460, 360));

    store_.add(dictation(1, "A short one.", std::nullopt));
    store_.add(dictation(2,
                         "Please send the quarterly numbers to Ana before Thursday and copy the whole team on it "
                         "so nobody is surprised in the meeting.",
                         "Mail", UncertainRangeList{{17, 26}, {37, 40}}));
    animations_.settle(window, 50);
    window.resize(520, 480);
    animations_.settle(window, 50);
    EXPECT_FALSE(item(window, "historyEmpty")->isVisible());
    const QImage entries = testkit::snapshotImage(window, snapshotFolder() / "log-entries.png");
    ASSERT_EQ(entries.size(), testkit::devicePixelSize(window));
    EXPECT_EQ(entries.size(), QSize(520, 480) * window.devicePixelRatio());
    EXPECT_TRUE(drawnAt(entries, item(window, "entry0")));
    EXPECT_TRUE(drawnAt(entries, item(window, "entry1")));
    EXPECT_EQ(testkit::findItem(item(window, "entry1"), "leftMeta")->property("text").toString().size(), 5)
        << "no application: the time only";

    click(item(window, "copy0"));
    EXPECT_EQ(clipboard_.texts.back(), store_.log().entries()[0].text);
    EXPECT_EQ(testkit::findItem(item(window, "entry0"), "rightMeta")->property("text").toString(), "Copied");
    click(item(window, "delete1"));
    click(item(window, "delete0"));
    EXPECT_TRUE(store_.log().entries().empty());
    EXPECT_TRUE(animations_.advanceUntil([&] { return item(window, "historyEmpty")->isVisible(); }));
}

// The log window scrolled so that entry 17 shows: Copy and Delete change one row each, and the list stays where
// it was instead of going back to the top.
TEST_F(PopoverViewTest, LogWindowKeepsItsScrollPositionThroughCopyAndDelete) {
    fillLog(30);
    LogWindow window(engine().get(), store_);
    window.present();
    window.resize(520, 480);
    animations_.settle(window, 50);
    auto* list = qobject_cast<QQuickItem*>(item(window, "entries"));
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 15), Q_ARG(int, 0 /* ListView.Beginning */));
    animations_.settle(window, 50);
    const auto firstShown = [&] {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10.0),
                                  Q_ARG(qreal, list->property("contentY").toReal() + 1));
        return index;
    };
    ASSERT_EQ(firstShown(), 15);
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_GT(scrolled, 0);
    QQuickItem* copy17 = item(window, "copy17");
    ASSERT_NE(copy17, nullptr);
    ASSERT_TRUE(copy17->isVisible());
    writeSnapshot(window, snapshotFolder() / "log-scrolled.png");

    pressAt(window, copy17);
    animations_.settle(window, 50);
    EXPECT_EQ(clipboard_.texts.back(), store_.log().entries()[17].text);
    EXPECT_EQ(testkit::findItem(item(window, "entry17"), "rightMeta")->property("text").toString(), "Copied");
    EXPECT_EQ(firstShown(), 15);
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), scrolled);
    const QImage copied = testkit::snapshotImage(window, snapshotFolder() / "log-scrolled-copied.png");
    ASSERT_EQ(copied.size(), testkit::devicePixelSize(window));
    EXPECT_TRUE(drawnAt(copied, testkit::findItem(item(window, "entry17"), "rightMeta")));

    // Delete on row 17: that row goes, the rows above stay where they were.
    const std::string eighteenth = store_.log().entries()[18].text;
    pressAt(window, item(window, "delete17"));
    animations_.settle(window, 50);
    ASSERT_EQ(store_.log().entries().size(), 29u);
    EXPECT_EQ(firstShown(), 15);
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), scrolled);
    EXPECT_EQ(testkit::findItem(item(window, "entry17"), "fullText")->property("text").toString().toStdString(),
              eighteenth);
}

// The keyboard's focus on the second entry's Copy (the first is the list's current row, which it always keeps),
// then the list moved away from it by the scroll bar (which sets the position) and by the wheel: that entry's
// buttons leave the list's cache with it, and the list stays where the user put it instead of going back to them.
// Tab then returns to that Copy.
TEST_F(PopoverViewTest, LogWindowScrolledAwayFromTheFocusStaysWhereTheUserPutIt) {
    fillLog(60);
    LogWindow window(engine().get(), store_);
    window.present();
    window.resize(520, 480);
    animations_.settle(window, 50);
    QQuickItem* list = item(window, "entries");
    ASSERT_NE(list, nullptr);
    const auto firstShown = [&] {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10.0),
                                  Q_ARG(qreal, list->property("contentY").toReal() + 1));
        return index;
    };
    item(window, "copy1")->forceActiveFocus(Qt::TabFocusReason);
    animations_.settle(window, 20);
    ASSERT_TRUE(item(window, "copy1")->hasActiveFocus());

    // The scroll bar's drag to the end.
    const qreal end = list->property("contentHeight").toReal() - list->height();
    ASSERT_GT(end, 2000);
    list->setProperty("contentY", end);
    animations_.settle(window, 50);
    EXPECT_EQ(testkit::findItem(window.contentItem(), "copy1"), nullptr) << "the entry left the cache";
    EXPECT_NEAR(list->property("contentY").toReal(), end, 10);
    EXPECT_GT(firstShown(), 30);

    // The wheel, up a few notches from there.
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(centre, window.mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
        animations_.settle(window, 50);
    }
    // The wheel's own motion ends first (the list glides to a stop).
    qreal previous = -1;
    EXPECT_TRUE(animations_.advanceUntil([&] {
        const qreal now = list->property("contentY").toReal();
        const bool still = now == previous;
        previous = now;
        return still;
    }));
    const qreal wheeled = list->property("contentY").toReal();
    EXPECT_LT(wheeled, end - 20) << "the wheel moved the list";
    animations_.settle(window, 50);
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), wheeled);
    EXPECT_GT(firstShown(), 30);

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &tab);
    animations_.settle(window, 50);
    QQuickItem* copy1 = testkit::findItem(window.contentItem(), "copy1");
    ASSERT_NE(copy1, nullptr);
    EXPECT_TRUE(copy1->hasActiveFocus());
    EXPECT_LE(firstShown(), 1);
}

}  // namespace
}  // namespace veska
