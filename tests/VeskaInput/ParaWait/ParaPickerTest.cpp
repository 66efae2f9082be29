/*
 * Drives a ParaPicker with a virtual clock on one asio executor and checks which text each pick
 * ends with and how long it reports having waited. A test plays the events of a take in order:
 * takeStarted, then final, then ended with a paragraph result or a miss, with picks spawned as
 * coroutines in between. A spawned pick writes to an optional slot, so an empty slot means it is
 * still waiting. Coroutines run only while the fixture polls the io_context, so an event needs a
 * settle before the slots are read.
 */
#include "VeskaInput/ParaWait/ParaPicker.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// ParaPick and outside the unnamed one below. The log line gives only the length of the text, so
// the text is added here to make a failed comparison readable.
void PrintTo(const ParaPick& pick, std::ostream* out) { *out << pick.logLine() << " text=\"" << pick.text << "\""; }

namespace {

using Ranges = std::vector<std::vector<std::int64_t>>;

// A wait that ended without a result (as opposed to one that has not ended).
const std::optional<std::optional<ParaResult>> kNoResult{std::optional<ParaResult>()};

// Clock units per millisecond: 5'000 * kMs is 5000 ms on the virtual clock.
constexpr std::uint64_t kMs = 1'000'000;
const std::string kFinal = "One. Two.";
const Ranges kFinalRanges{{0, 4}};
const std::string kPara = "One.\n\nTwo.";
const Ranges kParaRanges{{6, 10}};

// The slot is assigned only after the awaited pick returns. It is held by reference in the
// coroutine frame, so it must outlive the wait.
Awaitable<void> pickInto(ParaPicker& picker, ParaTarget target, std::optional<ParaPick>& out) {
    out = co_await picker.pick(target, kFinal, kFinalRanges);
}

// The sleep function is taken by value so that the frame owns it and can move it into the wait.
Awaitable<void> waitInto(ParaWaiter& waiter, std::uint64_t timeoutMs, ParaSleep sleep,
                         std::optional<std::optional<ParaResult>>& out) {
    out = co_await waiter.wait(timeoutMs, std::move(sleep));
}

// One executor and a clock whose sleeps end only when the test moves time, so every wait is exact.
class ParaPickerTest : public ::testing::Test {
protected:
    ParaPickerTest() : picker(std::make_unique<ParaPicker>(clock)) {}

    // A poll that runs out of work leaves the io_context stopped, and a stopped context runs
    // nothing. The restart clears that state so that each settle can run newly ready coroutines;
    // poll then returns without blocking.
    void settle() {
        io.restart();
        io.poll();
    }
    // The clock jumps by the whole amount in one step and coroutines run only afterwards, so a
    // test that looks for an exact limit has to step to just before it first.
    void advanceMs(std::uint64_t milliseconds) {
        clock.advance(milliseconds * kMs);
        settle();
    }
    // Each slot has its own heap allocation, so the returned reference stays valid when a later
    // pick makes the vector grow. The settle lets the pick run until it finishes or first
    // suspends.
    std::optional<ParaPick>& startPick(ParaTarget target = ParaTarget::paragraphs) {
        picks.push_back(std::make_unique<std::optional<ParaPick>>());
        Task::spawn(io.get_executor(), pickInto(*picker, target, *picks.back()));
        settle();
        return *picks.back();
    }
    static ParaPick finalPick(std::uint64_t waitedMs) {
        return {ParaTarget::paragraphs, kFinal, kFinalRanges, false, waitedMs};
    }
    static ParaPick paraPick(std::uint64_t waitedMs) {
        return {ParaTarget::paragraphs, kPara, kParaRanges, true, waitedMs};
    }

    asio::io_context io;
    VirtualVeskaClock clock{5'000 * kMs};
    // Built from the clock in the constructor, so it must be declared after it. A pointer lets a
    // test destroy the picker while picks still wait.
    std::unique_ptr<ParaPicker> picker;
    std::vector<std::unique_ptr<std::optional<ParaPick>>> picks;
};

TEST_F(ParaPickerTest, AResultDeliveredWithinTheBudgetEndsTheWaitAtOnce) {
    picker->takeStarted();
    picker->final(true);
    advanceMs(600);
    auto& pick = startPick();
    advanceMs(300);
    EXPECT_FALSE(pick.has_value());
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    settle();
    // The wait is counted from the start of the pick, not from the final: 300 ms, not 600 + 300.
    EXPECT_EQ(pick, paraPick(300));
    // Ten units: four for "One.", two line breaks and four for "Two.".
    EXPECT_EQ(pick->logLine(), "para target=paragraphs applied=true waited=300ms (u16=10)");
}

TEST_F(ParaPickerTest, TheWaitTimesOutAfterWhatIsLeftOfTheBudget) {
    picker->takeStarted();
    picker->final(true);
    advanceMs(600);
    auto& pick = startPick();
    // 600 of the 4000 ms have gone since the final, so 3400 remain: at 3399 the pick still waits,
    // and one more millisecond ends it.
    advanceMs(3399);
    EXPECT_FALSE(pick.has_value());
    advanceMs(1);
    EXPECT_EQ(pick, finalPick(3400));
    // A result that comes after the time-out is still stored for later picks of the take.
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    EXPECT_EQ(startPick(), paraPick(0));
}

TEST_F(ParaPickerTest, ANewTakeWakesTheWaitingPickWithTheFinalText) {
    picker->takeStarted();
    picker->final(true);
    auto& pick = startPick();
    advanceMs(100);
    picker->takeStarted();
    settle();
    EXPECT_EQ(pick, finalPick(100));
    EXPECT_EQ(picker->waiter().waiterCount(), 0u);
}

TEST_F(ParaPickerTest, AnEarlierTakesTimeOutWakesNobodyOfTheCurrentTake) {
    picker->takeStarted();
    picker->final(true);
    auto& old = startPick();  // times out at +4000 ms
    advanceMs(1000);
    picker->takeStarted();
    settle();
    ASSERT_TRUE(old.has_value());
    picker->final(true);
    auto& current = startPick();  // times out at +5000 ms
    // The second final came at +1000 ms, so this step reaches +4500 ms, between the two time-outs.
    advanceMs(3500);              // past the old time-out
    EXPECT_FALSE(current.has_value());
    EXPECT_EQ(picker->waiter().waiterCount(), 1u);
    advanceMs(100);
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    settle();
    // Counted from this pick's own start: 3500 + 100 ms.
    EXPECT_EQ(current, paraPick(3600));
}

TEST_F(ParaPickerTest, OneDeliveryWakesEveryWaitingPick) {
    picker->takeStarted();
    picker->final(true);
    auto& first = startPick();
    advanceMs(200);
    auto& second = startPick();
    advanceMs(50);
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    settle();
    // One delivery, two different waits: the first pick started 200 ms before the second, so it
    // reports 200 + 50 ms.
    EXPECT_EQ(first, paraPick(250));
    EXPECT_EQ(second, paraPick(50));
}

TEST_F(ParaPickerTest, AMissedResultWakesTheWaitersAtOnceWithTheFinalText) {
    picker->takeStarted();
    picker->final(true);
    auto& pick = startPick();
    advanceMs(10);
    picker->ended(ParaResult::missed(ParaMiss::mismatch));
    settle();
    EXPECT_EQ(pick, finalPick(10));
}

TEST_F(ParaPickerTest, PicksThatDoNotWait) {
    // Flat: the final text at once, even with a paragraph result stored.
    picker->takeStarted();
    picker->final(true);
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
    EXPECT_EQ(startPick(ParaTarget::flat), (ParaPick{ParaTarget::flat, kFinal, kFinalRanges, false, 0}));

    // The final came 4500 ms ago: the stored result, or the final text when none is stored.
    advanceMs(4500);
    EXPECT_EQ(startPick(), paraPick(0));
    picker->takeStarted();
    picker->final(true);
    advanceMs(4500);
    // 4500 ms is more than the 4000 ms budget, so no time is left and the pick returns without
    // waiting.
    EXPECT_EQ(startPick(), finalPick(0));

    // No final time recorded, or no result awaited.
    picker->takeStarted();
    EXPECT_EQ(startPick(), finalPick(0));
    picker->final(false);
    EXPECT_EQ(startPick(), finalPick(0));
    // No sleep is left pending, so none of these picks has a time-out still running.
    EXPECT_EQ(clock.pendingSleepCount(), 0u);
}

TEST_F(ParaPickerTest, DeliveriesOutsideAnExpectedWaitAreDropped) {
    picker->takeStarted();
    picker->ended(ParaResult::paragraphs("early", {}));  // before the final
    picker->final(true);
    EXPECT_FALSE(picker->waiter().result().has_value());
    picker->ended(ParaResult::paragraphs(kPara, kParaRanges));
    picker->ended(ParaResult::paragraphs("second", {}));  // a second delivery for the take
    // The first delivery after the final is kept; the later one does not replace it.
    EXPECT_EQ(startPick(), paraPick(0));
}

TEST_F(ParaPickerTest, DestroyingThePickerWakesItsWaitingPicks) {
    picker->takeStarted();
    picker->final(true);
    auto& pick = startPick();
    advanceMs(20);
    // The pick is suspended inside the picker at this point. It still has to finish with the final
    // text once the executor runs, and the slot belongs to the fixture, so it can be read
    // afterwards.
    picker.reset();
    settle();
    EXPECT_EQ(pick, finalPick(20));
    advanceMs(5000);  // the cancelled time-out must not touch the destroyed waiter
}

TEST_F(ParaPickerTest, TheWaiterAnswersAtOnceWhenItNeedNotWait) {
    ParaWaiter waiter;
    const ParaSleep sleep = [this](std::uint64_t ms) { return clock.sleep(ms * kMs); };
    std::optional<std::optional<ParaResult>> out;

    Task::spawn(io.get_executor(), waitInto(waiter, 1000, sleep, out));  // not expected
    settle();
    EXPECT_EQ(out, kNoResult);

    waiter.expect();
    // Without this the slot would still hold the previous answer, and the next check would pass
    // even if the wait never ended.
    out.reset();
    Task::spawn(io.get_executor(), waitInto(waiter, 0, sleep, out));  // no time left
    settle();
    EXPECT_EQ(out, kNoResult);
    EXPECT_EQ(clock.pendingSleepCount(), 0u);

    out.reset();
    Task::spawn(io.get_executor(), waitInto(waiter, 1000, sleep, out));
    settle();
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(waiter.serial(), 0);
    // The serial and the expected flag change during the call itself, while the waiting coroutine
    // resumes only in the settle that follows.
    waiter.reset();
    EXPECT_EQ(waiter.serial(), 1);
    EXPECT_FALSE(waiter.expected());
    settle();
    EXPECT_EQ(out, kNoResult);
}

}  // namespace
}  // namespace veska
