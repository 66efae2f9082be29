/*
 * Drives the insert queue with a scripted runner and a hand-moved clock, so a test decides when
 * and how each script ends. A take goes in through enqueue, the queue hands its script to
 * FakeRunner, and the completion stays parked in calls until answer releases it. Delays the queue
 * asks for wait in FakeTime until runNext moves time to them. Outcomes are recorded as short
 * strings led by the virtual second, so one comparison checks kind, order and time together. The
 * last test leaves the fakes aside and checks the scheduler built on a clock and an io_context.
 */
#include "VeskaHub/Word/WordInsertQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "VeskaHub/Word/WordScripts.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace word_insert_queue_test {

// Scripts are answered by the test, one at a time, in the order they were run.
class FakeRunner final : public WordScriptRunning {
public:
    struct Call {
        std::string script;
        int killAfterSeconds;
        std::function<void(ScriptRun)> completion;
    };
    // Nothing is completed inline: the completion is only stored, so a test can look at the queue
    // while a script counts as running.
    void run(std::string script, int killAfterSeconds, std::function<void(ScriptRun)> completion) override {
        calls.push_back(Call{std::move(script), killAfterSeconds, std::move(completion)});
    }
    std::deque<Call> calls;
    std::size_t total = 0;
};

// Virtual time: delayed actions wait until the test moves time past them.
class FakeTime {
public:
    WordInsertQueue::After after() {
        // The lambda keeps the address of this FakeTime, so the object must stay in place for as
        // long as a queue may schedule on it. The due time is absolute: a delay of 3 asked for at
        // second 2 is stored as 5.
        return [this](int seconds, std::function<void()> action) {
            pending.push_back({now + seconds, std::move(action)});
        };
    }
    // Moves time to the next pending action and runs it.
    void runNext() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with time unmoved.
        ASSERT_FALSE(pending.empty());
        // The entry is taken off and time is moved before the action runs, because the action may
        // schedule again, and that delay has to count from the new time. Entries run in the order
        // they were scheduled, not sorted by due time.
        auto next = std::move(pending.front());
        pending.pop_front();
        now = next.first;
        next.second();
    }
    int now = 0;
    std::deque<std::pair<int, std::function<void()>>> pending;
};

// A reply that isn't killed has exit code 0, so even an empty one stands for a program that ran.
// That differs from ScriptRun{}, which the table below uses for a program that never started.
ScriptRun reply(std::string out, std::string err = "", bool killed = false) {
    return ScriptRun{std::move(out), std::move(err), killed ? 9 : 0, killed};
}

const std::string kPre = "PRE\t100\t40\t0";

std::string shortNote(WordNote note) {
    switch (note) {
        case WordNote::wordAutomationHint:
            return "hint";
        case WordNote::wordCheck:
            return "check";
        case WordNote::wordOtherWindow:
            return "other-window";
        case WordNote::wordMayAlsoBeInWord:
            return "maybe";
    }
    return "unknown";
}

// Whatever is neither inserted nor holding is read as a bubble and dereferenced at once, so a
// further kind of outcome would need its own branch before that. A bubble without a note ends
// after the take id.
std::string describe(const WordOutcome& outcome) {
    if (outcome.is<WordOutcome::Inserted>()) {
        return "inserted " + outcome.takeId();
    }
    if (outcome.is<WordOutcome::Holding>()) {
        return "holding " + outcome.takeId();
    }
    const auto& bubble = *outcome.as<WordOutcome::Bubble>();
    return "bubble " + outcome.takeId() + (bubble.note ? " " + shortNote(*bubble.note) : std::string());
}

// Connects one queue to the fakes and collects what it reports. The runner and the time are
// declared before the queue, so they are destroyed after it, and the callbacks in the queue can
// rely on them during teardown.
class WordInsertQueueTest : public ::testing::Test {
protected:
    WordInsertQueueTest() {
        queue = std::make_unique<WordInsertQueue>(runner, time.after());
        queue->onOutcome = [this](const WordOutcome& outcome) {
            outcomes.push_back(std::to_string(time.now) + "s " + describe(outcome));
        };
        queue->log = [this](const std::string& line) { logs.push_back(line); };
    }

    void enqueue(const std::string& takeId, const std::string& text = "hello", const std::string& document = "Doc") {
        queue->enqueue(takeId, text, {{0, 2}}, document);
    }
    // Answers the oldest script run.
    void answer(ScriptRun run) {
        ASSERT_FALSE(runner->calls.empty());
        // The call is moved out and removed before its completion runs, because the completion may
        // start the next script at once. That script is then at the front of calls when answer
        // returns.
        auto call = std::move(runner->calls.front());
        runner->calls.pop_front();
        call.completion(std::move(run));
    }

    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    FakeTime time;
    std::unique_ptr<WordInsertQueue> queue;
    std::vector<std::string> outcomes;
    std::vector<std::string> logs;
};

// A take is reported as holding only when another is ahead of it, so A gets no such line. Each
// final outcome starts exactly one further script. B's GUARD means nothing was sent and gives a
// plain bubble; C's empty reply leaves open what happened and gives "maybe".
TEST_F(WordInsertQueueTest, TakesWaitTheirTurn) {
    EXPECT_EQ(queue->pendingCount(), 0u);
    enqueue("A");
    EXPECT_EQ(queue->pendingCount(), 1u);
    enqueue("B");
    enqueue("C");
    EXPECT_EQ(queue->pendingCount(), 3u);
    EXPECT_EQ(runner->calls.size(), 1u) << "B's insert waits for A's final outcome";
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0s holding B", "0s holding C"}));
    answer(reply("OK\t105\t45\ttrue", kPre));
    EXPECT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(queue->pendingCount(), 2u);
    answer(reply("GUARD"));
    answer(reply("", "", false));
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0s holding B", "0s holding C", "0s inserted A", "0s bubble B",
                                                  "0s bubble C maybe"}));
}

TEST_F(WordInsertQueueTest, InsertScriptAndDeadline) {
    queue->enqueue("A", "a\nb", {{0, 1}}, "Doc");
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].script, WordScripts::insert(WordText("a\nb", {{0, 1}}), "Doc"));
    // The kill deadline lies 10 seconds above the timeout written into the script: three
    // characters give 3 + 10 = 13, and the 9001 characters further down give 30 + 10 = 40.
    EXPECT_EQ(runner->calls[0].killAfterSeconds, 13);
    // Ending each take before the next is queued keeps calls[0] the script of the newest take.
    answer(reply("GUARD"));
    // Without marking, the uncertain words get no highlight lines.
    queue->markUncertain = false;
    queue->enqueue("B", "hello world", {{0, 5}}, "Doc");
    EXPECT_EQ(runner->calls[0].script, WordScripts::insert(WordText("hello world", {}), "Doc"));
    EXPECT_EQ(runner->calls[0].script.find("highlight"), std::string::npos);
    answer(reply("GUARD"));
    queue->enqueue("C", std::string(9001, 'x'), {}, "Doc");
    EXPECT_EQ(runner->calls[0].killAfterSeconds, 40);
    EXPECT_NE(runner->calls[0].script.find("with timeout of 30 seconds"), std::string::npos);
}

struct JudgeCase {
    const char* name;
    ScriptRun run;
    std::string outcome;
    std::string log;
};

// All rows share one queue, which works because each take ends within its row and no row carries
// the code that turns routing off. With 3 characters selected the expected count is 100 - 3 + 5 =
// 102, so an unchanged 100 is a mismatch there too; the same unchanged reply gives a plain bubble
// without a selection and a "check" with one.
TEST_F(WordInsertQueueTest, InsertReplyTable) {
    // len 5 ("hello"); PRE k0 100, p0 40, l0 0, so the expected count is 105 and the caret 45.
    const std::vector<JudgeCase> cases = {
        {"read back in place", reply("OK\t105\t45\ttrue", kPre), "inserted T",
         "word T read-back len=5 count=true same=true caret=true"},
        {"read back, count off", reply("OK\t104\t44\ttrue", kPre), "bubble T check",
         "word T read-back len=5 count=false same=true caret=false"},
        {"nothing changed and no selection", reply("OK\t100\t40\tfalse", kPre), "bubble T",
         "word T read-back len=5 count=false same=false caret=false"},
        {"changed, but not the text", reply("OK\t105\t45\tfalse", kPre), "bubble T check",
         "word T read-back len=5 count=true same=false caret=true"},
        {"nothing changed with a selection", reply("OK\t100\t40\tfalse", "PRE\t100\t40\t3"), "bubble T check",
         "word T read-back len=5 count=false same=false caret=false"},
        {"not sent", reply("ERR\tpre\t-1728"), "bubble T", "word T not sent code=-1728 len=5"},
        {"not started", ScriptRun{}, "bubble T", "word T not sent code=- len=5"},
        {"open without PRE", reply("ERR\tpost\t-1"), "bubble T maybe", "word T unknown code=-1 pre=false len=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        logs.clear();
        enqueue("T");
        answer(c.run);
        EXPECT_EQ(outcomes, std::vector<std::string>{"0s " + c.outcome});
        EXPECT_EQ(logs, std::vector<std::string>{c.log});
        EXPECT_EQ(queue->pendingCount(), 0u);
        EXPECT_FALSE(queue->routeOff());
    }
}

// Only A reached a script, so only A leaves a log line. B was already waiting and C comes later,
// yet both end with the same hint and without a script, which shows that the refusal is remembered
// and not tied to one take.
TEST_F(WordInsertQueueTest, AutomationDeniedTurnsRoutingOffForGood) {
    enqueue("A");
    enqueue("B");
    answer(reply("ERR\tpre\t-1743"));
    EXPECT_TRUE(queue->routeOff());
    EXPECT_TRUE(runner->calls.empty()) << "the waiting job ends without a script";
    enqueue("C");
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"0s holding B", "0s bubble A hint", "0s bubble B hint", "0s bubble C hint"}));
    EXPECT_EQ(logs, std::vector<std::string>{"word A not sent code=-1743 len=5"});
}

TEST_F(WordInsertQueueTest, ProbeDeniedBeforeAnyJob) {
    queue->automationDenied();
    enqueue("A");
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(outcomes, std::vector<std::string>{"0s bubble A hint"});
}

// A killed script that had already written its PRE may or may not have inserted the text, so A
// goes back to holding and the document is read again. The rereads come at 2, 5, 10 and 20
// seconds, each scheduled on its own with gaps of 2, 3, 5 and 10. The first three find neither the
// text nor the expected count of 105, so A stays open and B has to wait.
TEST_F(WordInsertQueueTest, KilledInsertWithPreIsRereadOnSchedule) {
    enqueue("A");
    enqueue("B");
    answer(reply("", kPre, true));
    EXPECT_EQ(logs.back(), "word A unknown code=- pre=true len=5");
    for (int at : {2, 5, 10}) {
        time.runNext();
        EXPECT_EQ(time.now, at);
        ASSERT_EQ(runner->calls.size(), 1u);
        // The 40 is p0 from the PRE line. The expected text has no highlights although enqueue
        // marked {0, 2}: the reread script comes out the same either way.
        EXPECT_EQ(runner->calls[0].script, WordScripts::reread(WordText("hello", {}), "Doc", 40));
        EXPECT_EQ(runner->calls[0].killAfterSeconds, 15);
        EXPECT_EQ(queue->pendingCount(), 2u) << "B waits while A is verified";
        answer(reply("OK\t100\tfalse\ttrue"));
    }
    time.runNext();
    EXPECT_EQ(time.now, 20);
    answer(reply("OK\t105\ttrue\ttrue"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0s holding B", "0s holding A", "20s inserted A"}));
    EXPECT_EQ(runner->calls.size(), 1u) << "B's insert starts once A ended";
    // logs[0] is the line about the unknown insert, so the four rereads stand at 1 to 4.
    EXPECT_EQ(logs[1], "word A reread +2s landed=false maybe=false countAsExpected=false front=true");
    EXPECT_EQ(logs[4], "word A reread +20s landed=true maybe=false countAsExpected=true front=true");
}

// The first three rereads fail alike in each row, so the differing outcomes come from the fourth
// reply. A count of 101 instead of 105 gives a plain bubble if the document is in front and
// "other-window" if it isn't. A matching count without the text, or a last reread that fails,
// leaves the result open as "maybe".
TEST_F(WordInsertQueueTest, RereadsThatNeverFindTheTextEndByCountAndFrontDocument) {
    struct Row {
        std::string lastReply;
        std::string outcome;
    };
    for (const Row& row :
         {Row{"OK\t101\tfalse\ttrue", "20s bubble T"}, Row{"OK\t101\tfalse\tfalse", "20s bubble T other-window"},
          Row{"OK\t105\tfalse\tfalse", "20s bubble T maybe"}, Row{"ERR\tread\t-1728", "20s bubble T maybe"}}) {
        SCOPED_TRACE(row.lastReply);
        outcomes.clear();
        // Assigning in place restarts the clock at 0 while its address stays valid for the
        // lambdas. The queue is then built anew and has no receivers, so onOutcome must be set
        // again.
        time = FakeTime();
        queue = std::make_unique<WordInsertQueue>(runner, time.after());
        queue->onOutcome = [this](const WordOutcome& outcome) {
            outcomes.push_back(std::to_string(time.now) + "s " + describe(outcome));
        };
        enqueue("T");
        answer(reply("ERR\tins\t-1712", kPre));
        for (int step = 0; step < 3; ++step) {
            time.runNext();
            answer(reply("ERR\tread\t-1728"));
        }
        time.runNext();
        answer(reply(row.lastReply));
        EXPECT_EQ(outcomes, (std::vector<std::string>{"0s holding T", row.outcome}));
        EXPECT_TRUE(time.pending.empty());
        EXPECT_EQ(queue->pendingCount(), 0u);
    }
}

// The refusal turns routing off at once, but A was already sent, so its rereads go on and it can
// still end as inserted. Finding the text at second 5 ends the schedule early. B was never sent
// and gets the hint.
TEST_F(WordInsertQueueTest, DeniedDuringRereadsFinishesThemThenStopsRouting) {
    enqueue("A");
    enqueue("B");
    answer(reply("", kPre, true));
    time.runNext();
    answer(reply("ERR\tread\t-1743"));
    EXPECT_TRUE(queue->routeOff());
    EXPECT_EQ(logs.back(), "word A reread +2s failed code=-1743");
    time.runNext();
    answer(reply("OK\t105\ttrue\ttrue"));
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"0s holding B", "0s holding A", "5s inserted A", "5s bubble B hint"}));
}

// A job whose script hangs until the runner's deadline does not block the ones behind it for longer.
TEST_F(WordInsertQueueTest, HungJobEndsAtItsDeadlineAndTheNextOneRuns) {
    enqueue("A");
    enqueue("B");
    const int deadline = runner->calls[0].killAfterSeconds;
    time.now += deadline;  // the runner kills the script and reports
    // No PRE was written, so there is no p0 for a reread to start from. A ends at once as "maybe"
    // and B's script starts in the same second.
    answer(reply("", "", true));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0s holding B", "13s bubble A maybe"}));
    ASSERT_EQ(runner->calls.size(), 1u);
    answer(reply("OK\t105\t45\ttrue", kPre));
    EXPECT_EQ(outcomes.back(), "13s inserted B");
}

// Two kinds of callback outlive the queue here: the delayed action held by time and the completion
// held by the runner. Each is run after reset(), so neither may reach into the queue without first
// finding out whether it still exists.
TEST_F(WordInsertQueueTest, ResultsForAQueueThatIsGoneAreDropped) {
    enqueue("A");
    answer(reply("", kPre, true));
    ASSERT_EQ(time.pending.size(), 1u);
    queue.reset();
    time.runNext();  // the delayed reread finds no queue
    EXPECT_TRUE(runner->calls.empty());

    queue = std::make_unique<WordInsertQueue>(runner, time.after());
    queue->enqueue("B", "x", {}, "Doc");
    queue.reset();
    answer(reply("OK\t1\t1\ttrue", kPre));  // no crash, no outcome
}

TEST_F(WordInsertQueueTest, ReceiverMayDestroyTheQueue) {
    enqueue("A");
    enqueue("B");
    // The receiver destroys the queue, and with it the stored function being called, in the middle
    // of the queue's own work. After reporting an outcome the queue must therefore check that it
    // still exists before it touches a member or starts B.
    queue->onOutcome = [this](const WordOutcome&) { queue.reset(); };
    answer(reply("GUARD"));
    EXPECT_EQ(queue, nullptr);
    EXPECT_TRUE(runner->calls.empty()) << "B is not started by a queue that is gone";
}

// The application's scheduler: a task on the main executor sleeping on the injected clock.
TEST(WordInsertQueueClockTest, ClockAfterRunsOnTheMainExecutorWhenTimeComes) {
    asio::io_context main;
    VirtualVeskaClock clock;
    std::vector<int> ran;
    const auto after = WordInsertQueue::clockAfter(main.get_executor(), clock);
    after(5, [&] { ran.push_back(5); });
    after(2, [&] { ran.push_back(2); });
    // Polling before the clock moves lets both tasks start and shows that neither action runs
    // early.
    main.poll();
    EXPECT_TRUE(ran.empty());
    // The clock counts in nanoseconds, so this is 2 seconds and the next step brings the total to
    // 5. The action asked for second runs first, because its time comes first.
    clock.advance(2'000'000'000);
    main.poll();
    EXPECT_EQ(ran, std::vector<int>{2});
    clock.advance(3'000'000'000);
    main.poll();
    EXPECT_EQ(ran, (std::vector<int>{2, 5}));
}

}  // namespace word_insert_queue_test
}  // namespace veska
