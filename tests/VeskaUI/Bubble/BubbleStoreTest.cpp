/*
 * Drives a BubbleStore through inputs and checks what it publishes: its state, opacity, header,
 * width and card buttons, and the list of effects handed to the onEffects callback. Inputs go in
 * through send or the click methods, and the results are read right after the call returns, so the
 * tests rely on the store publishing synchronously. Time comes from a ManualClock or a lambda
 * given at construction. Moving that clock changes nothing by itself: a tick has to be sent before
 * the store acts on the new time.
 */
#include "VeskaUI/Bubble/BubbleStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport/BubbleInputs.h"

namespace veska {
namespace {

using testkit::ManualClock;

// Counts the store's notifications in the order they came.
struct Recorder {
    // The lambdas capture this and the connections name no context object, so nothing undoes them
    // when the recorder goes. Send nothing to the store once its recorder is destroyed, and don't
    // copy or move a recorder, because the lambdas would still write to the first one.
    explicit Recorder(BubbleStore& store) {
        QObject::connect(&store, &BubbleStore::stateChanged, [this] { seen.push_back("state"); });
        QObject::connect(&store, &BubbleStore::wordBusyChanged, [this] { seen.push_back("wordBusy"); });
        QObject::connect(&store, &BubbleStore::finalNoteChanged, [this] { seen.push_back("note"); });
        QObject::connect(&store, &BubbleStore::opacityChanged, [this] { seen.push_back("opacity"); });
        // onEffects is a single callback rather than a signal, so this replaces an executor set
        // earlier on the same store.
        store.onEffects = [this](const std::vector<BubbleEffect>& list) {
            seen.push_back("effects");
            // Copies the list, so it can still be read after the callback has returned.
            effects.push_back(list);
        };
    }
    std::vector<std::string> seen;
    std::vector<std::vector<BubbleEffect>> effects;
};

TEST(BubbleStoreTest, StartsHiddenSolidAtTheDefaultWidth) {
    BubbleStore store;
    EXPECT_EQ(store.state(), BubbleState::hidden());
    EXPECT_EQ(store.opacity(), 1.0);
    EXPECT_EQ(store.width(), 340.0);
    EXPECT_EQ(store.headerLeft(), "");
    EXPECT_FALSE(store.wordBusy());
    EXPECT_FALSE(store.finalNote().has_value());
}

TEST(BubbleStoreTest, PublishesOnlyWhatChangedStateFirstAndEffectsLast) {
    struct Row {
        const char* name;
        // Brings the store to the starting point. What it publishes on the way is not recorded.
        std::function<void(BubbleStore&)> before;
        BubbleInput input;
        // The full list expected from the one input. Empty means the input must publish nothing at
        // all.
        std::vector<std::string> seen;
    };
    const std::vector<Row> rows{
        {"a new take publishes its state", [](BubbleStore&) {}, BubbleInput::takeStarted(), {"state"}},
        {"the same input again publishes nothing",
         [](BubbleStore& s) { s.send(BubbleInput::takeStarted()); },
         BubbleInput::takeStarted(),
         {}},
        {"hover on a live bubble publishes nothing",
         [](BubbleStore& s) { testkit::startRecording(s); },
         BubbleInput::mouseEntered(),
         {}},
        {"a click on the final text: new state, then its copy effect",
         [](BubbleStore& s) { testkit::finishWith(s, "Copy me."); },
         BubbleInput::bodyClicked(),
         {"state", "effects"}},
        {"Word holds the text: the flag alone",
         [](BubbleStore& s) { testkit::finishWith(s, "For Word."); },
         BubbleInput::wordHold(),
         {"wordBusy"}},
        {"a Word note: the note alone",
         [](BubbleStore& s) { testkit::finishWith(s, "For Word."); },
         BubbleInput::wordNote(UiString::wordOtherWindow),
         {"note"}},
        {"the copied flash ends on a tick: hidden, no effect",
         [](BubbleStore& s) {
             testkit::finishWith(s, "Copy me.");
             s.send(BubbleInput::bodyClicked());
         },
         BubbleInput::tick(),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        BubbleStore store(clock.source());
        row.before(store);
        // Attached only after the setup has run, so that seen holds the notifications of the
        // tested input alone.
        Recorder recorder(store);
        store.send(row.input);
        // Compares the whole sequence, so a wrong order, a repeated signal or an extra one fails
        // as well as a missing one. For the click on the final text, "state" has to stand before
        // "effects".
        EXPECT_EQ(recorder.seen, row.seen);
    }
}

TEST(BubbleStoreTest, EffectsReachTheExecutorOnceWithPublishedValuesAlreadyCurrent) {
    ManualClock clock;
    BubbleStore store(clock.source());
    testkit::finishWith(store, "Copy me.");
    BubbleState seenState;
    int calls = 0;
    store.onEffects = [&](const std::vector<BubbleEffect>& effects) {
        ++calls;
        // Taken inside the callback to show which state an executor sees. If effects ran before
        // the new state was published, this would hold the old state and the comparison with
        // store.state() after the click would fail.
        seenState = store.state();
        EXPECT_EQ(effects, std::vector<BubbleEffect>{BubbleEffect::copy("Copy me.")});
    };
    store.clickBody();
    // The count catches both a missed and a repeated call; without it the checks inside the
    // callback could pass by never running.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenState, store.state());
    EXPECT_EQ(store.kind(), QStringLiteral("copied"));

    // Without an executor the effect is dropped and the values still move.
    BubbleStore alone(clock.source());
    testkit::finishWith(alone, "Copy me.");
    alone.clickBody();
    EXPECT_EQ(alone.kind(), QStringLiteral("copied"));
}

TEST(BubbleStoreTest, OpacityMovesInStepsOfAtLeastOnePercentAndReturnsExactlyToSolid) {
    ManualClock clock;
    BubbleStore store(clock.source());
    testkit::finishWith(store, "Inserted.");
    store.send(BubbleInput::inserted(800));
    ASSERT_EQ(store.kind(), QStringLiteral("inserted"));
    std::vector<std::pair<double, QString>> published;
    // Keeps the kind next to each opacity, so that the steps of the fade can be told from the
    // final return to solid.
    QObject::connect(&store, &BubbleStore::opacityChanged,
                     [&] { published.emplace_back(store.opacity(), store.kind()); });
    // 1 ms ticks through the whole fade: a change below the step is held back.
    for (int i = 0; i < 20'000 && store.kind() == QStringLiteral("inserted"); ++i) {
        // The loop's cap of 20'000 rounds, one simulated millisecond each, keeps the test from
        // hanging if the fade never ends.
        clock.nowMs += 1;
        store.send(BubbleInput::tick());
    }
    // Must hold before the code below reads published.back(), and gives the step check enough
    // values to mean something.
    ASSERT_GE(published.size(), 10U);
    double previous = 1.0;
    // Leaves out the last entry: it is the jump back up to 1, for which previous minus current
    // would be negative.
    for (std::size_t i = 0; i + 1 < published.size(); ++i) {
        EXPECT_EQ(published[i].second, QStringLiteral("inserted"));
        // Each value is compared with the one published before it, not with the one a millisecond
        // earlier. The 1e-12 absorbs rounding, since 0.01 has no exact binary form.
        EXPECT_GE(previous - published[i].first, 0.01 - 1e-12) << "publication " << i;
        previous = published[i].first;
    }
    // The fade's end hides the bubble, and a state other than inserted is solid: exactly 1, at once.
    EXPECT_NE(store.kind(), QStringLiteral("inserted"));
    EXPECT_EQ(published.back().first, 1.0);
    // Going from 1 down to 0 in steps of at least 0.01 leaves room for at most 100 publications,
    // and the return to 1 adds one more.
    EXPECT_LE(published.size(), 101U);
}

TEST(BubbleStoreTest, HoverHoldsTheFadeAtFullOpacity) {
    ManualClock clock;
    BubbleStore store(clock.source());
    testkit::finishWith(store, "Inserted.");
    store.send(BubbleInput::inserted(800));
    clock.nowMs += 1500;
    store.send(BubbleInput::tick());
    // The fade must have begun by now, or the return to 1.0 on hover would prove nothing.
    ASSERT_LT(store.opacity(), 1.0);
    store.send(BubbleInput::mouseEntered());
    EXPECT_EQ(store.opacity(), 1.0);
    // The same 20'000 ms is enough for the fade to run out in the test above. Here the pointer has
    // entered and not left, so the bubble has to stay inserted and solid.
    clock.nowMs += 20'000;
    store.send(BubbleInput::tick());
    EXPECT_EQ(store.opacity(), 1.0);
    EXPECT_EQ(store.kind(), QStringLiteral("inserted"));
}

TEST(BubbleStoreTest, EachSendReadsTheClock) {
    int reads = 0;
    // Always returns the same time and counts how often it is asked. Counting starts before
    // construction, so the expected 2 also means that building the store reads no clock.
    BubbleStore store([&] {
        ++reads;
        return std::uint64_t{5000};
    });
    store.send(BubbleInput::takeStarted());
    EXPECT_EQ(reads, 2);  // once for the machine, once for the opacity target
}

TEST(BubbleStoreTest, CardButtonsDrawOnlyALeadingRetryFilled) {
    struct Row {
        const char* name;
        std::function<void(BubbleStore&)> reach;
        std::vector<std::pair<std::string, bool>> labelsAndPrimary;
    };
    const std::vector<Row> rows{
        {"failed, retryable: retry filled first",
         [](BubbleStore& s) { s.send(BubbleInput::takeFailed("lost", true, std::nullopt)); },
         {{"Retry", true}, {"Discard", false}}},
        {"terminal: discard alone, not filled",
         [](BubbleStore& s) { s.send(BubbleInput::takeFailed("x", false, "too_long")); },
         {{"Discard", false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BubbleStore store;
        row.reach(store);
        const QVariantList buttons = store.presentationButtons();
        // Stops the test on a wrong count, because the loop below indexes labelsAndPrimary by the
        // position of the button.
        ASSERT_EQ(buttons.size(), static_cast<qsizetype>(row.labelsAndPrimary.size()));
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const QVariantMap button = buttons[i].toMap();
            EXPECT_EQ(button.value("label").toString().toStdString(), row.labelsAndPrimary[i].first);
            EXPECT_EQ(button.value("primary").toBool(), row.labelsAndPrimary[i].second);
        }
    }
}

TEST(BubbleStoreTest, ButtonClicksOutsideTheKnownButtonsAreIgnored) {
    BubbleStore store;
    store.send(BubbleInput::takeFailed("lost", true, std::nullopt));
    const BubbleState before = store.state();
    // This card has two buttons, Retry at 0 and Discard at 1, so -1 lies below the range and 99
    // above it.
    store.clickButton(-1);
    store.clickButton(99);
    EXPECT_EQ(store.state(), before);
}

TEST(BubbleStoreTest, HeaderAndWidthAnnounceOnlyRealChanges) {
    BubbleStore store;
    int width = 0;
    int left = 0;
    QObject::connect(&store, &BubbleStore::widthChanged, [&] { ++width; });
    QObject::connect(&store, &BubbleStore::headerLeftChanged, [&] { ++left; });
    // 340 is already the width of a new store, so this call must stay silent and only the change
    // to 380 counts.
    store.setWidth(340);
    store.setWidth(380);
    store.setHeaderLeft("0:01");
    store.setHeaderLeft("0:01");
    EXPECT_EQ(width, 1);
    EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace veska
