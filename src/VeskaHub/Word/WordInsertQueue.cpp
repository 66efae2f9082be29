/*
 * Inserts takes into Word one at a time: a queued job's script is run, and its parsed reply leads
 * either to a final outcome or to delayed rereads that check whether the text landed after all.
 * The job in progress stays in current_ until its outcome is emitted, and only then does the next
 * one start. Callbacks handed to the runner and the timer hold a weak reference to a shared cell
 * pointing at the queue, so they do nothing once it is gone. A reply that reports automation
 * denied switches the route off for the jobs that follow.
 */
#include "VeskaHub/Word/WordInsertQueue.h"

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaHub/Word/WordReplyFields.h"
#include "VeskaHub/Word/WordScripts.h"

namespace veska {
namespace word_queue_detail {

std::string flag(bool value) { return value ? "true" : "false"; }
std::string code(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; }

// The action is taken by value so that the coroutine owns it across the sleep; the clock is only
// pointed to and must outlive it.
Awaitable<void> sleepThenRun(VeskaClock* clock, std::uint64_t nanoseconds, std::function<void()> action) {
    try {
        co_await clock->sleep(nanoseconds);
    } catch (const CancelledError&) {
        // The action runs also when the sleep ends early.
    }
    action();
}

}  // namespace word_queue_detail

WordInsertQueue::WordInsertQueue(std::shared_ptr<WordScriptRunning> runner, After after)
    : runner_(std::move(runner)), after_(std::move(after)), self_(std::make_shared<WordInsertQueue*>(this)) {}

// Pending callbacks and a running emit look at this cell before touching the queue. No lock guards
// that check, so the queue must be destroyed on the thread that runs its callbacks.
WordInsertQueue::~WordInsertQueue() { *self_ = nullptr; }

WordInsertQueue::After WordInsertQueue::clockAfter(asio::any_io_executor mainExecutor, VeskaClock& clock) {
    return [mainExecutor, clock = &clock](int seconds, std::function<void()> action) {
        // Negative seconds become 0, as a cast to unsigned would turn them into a huge delay. The
        // cast comes before the multiplication, so 3 seconds give 3,000,000,000, which a 32-bit
        // int could not hold.
        const std::uint64_t nanoseconds = seconds > 0 ? static_cast<std::uint64_t>(seconds) * 1'000'000'000 : 0;
        Task::spawn(mainExecutor, word_queue_detail::sleepThenRun(clock, nanoseconds, std::move(action)));
    };
}

void WordInsertQueue::enqueue(const std::string& takeId, const std::string& final,
                              const std::vector<std::vector<std::int64_t>>& uncertain, const std::string& document) {
    // The setting is read when the take is queued, so changing it later does not alter jobs
    // already waiting.
    const std::vector<std::vector<std::int64_t>> ranges = markUncertain ? uncertain
                                                                        : std::vector<std::vector<std::int64_t>>{};
    jobs_.push_back(Job{takeId, WordText(final, ranges), document});
    if (!running_) {
        startNext();
        return;
    }
    // The receiver may destroy the queue during this call, so no member may be used after it.
    emit(WordOutcome::Holding{takeId});
}

void WordInsertQueue::startNext() {
    // A loop, not recursion: with routing off, every waiting job ends here at once.
    while (true) {
        if (jobs_.empty()) {
            running_ = false;
            current_.reset();
            return;
        }
        running_ = true;
        current_ = std::move(jobs_.front());
        jobs_.pop_front();
        if (!routeOff_) {
            break;
        }
        // running_ is still true here, so a receiver that enqueues only adds to jobs_, and the
        // loop reaches that job in its turn.
        if (!emit(WordOutcome::Bubble{current_->takeId, WordNote::wordAutomationHint})) {
            return;
        }
    }
    const std::int64_t length = current_->text.length();
    const int killAfter = WordScripts::timeoutSeconds(length) + WordScripts::killMarginSeconds;
    std::weak_ptr<WordInsertQueue*> weak = self_;
    runner_->run(WordScripts::insert(current_->text, current_->document), killAfter, [weak](ScriptRun run) {
        if (const auto self = weak.lock(); self && *self) {
            (*self)->judgeInsert(WordInsertReply::parse(run));
        }
    });
}

void WordInsertQueue::judgeInsert(const WordInsertReply& reply) {
    // This refers into current_, which finish replaces with the next job, so each branch returns
    // right after finish.
    const std::string& takeId = current_->takeId;
    const std::int64_t length = current_->text.length();
    const std::string len = std::to_string(length);
    if (const auto* notSent = reply.as<WordInsertReply::NotSent>()) {
        writeLog("word " + takeId + " not sent code=" + word_queue_detail::code(notSent->code) + " len=" + len);
        if (notSent->code == WordInsertReply::automationDenied) {
            // Set before finish, because finish starts the next job, which must already see the
            // route as off.
            routeOff_ = true;
            finish(WordOutcome::Bubble{takeId, WordNote::wordAutomationHint});
        } else {
            finish(WordOutcome::Bubble{takeId, std::nullopt});
        }
        return;
    }
    if (const auto* readBack = reply.as<WordInsertReply::ReadBack>()) {
        const WordPre& pre = readBack->pre;
        const bool countAsExpected = readBack->count == pre.expectedCount(length);
        writeLog("word " + takeId + " read-back len=" + len + " count=" + word_queue_detail::flag(countAsExpected) +
                 " same=" + word_queue_detail::flag(readBack->same) + " caret=" +
                 word_queue_detail::flag(readBack->caret == WordReplyFields::saturatingSum(pre.p0, length)));
        // Matching text alone is not enough for Inserted here: with an unexpected count the user
        // is asked to check.
        if (readBack->same) {
            finish(countAsExpected ? WordOutcome(WordOutcome::Inserted{takeId})
                                   : WordOutcome(WordOutcome::Bubble{takeId, WordNote::wordCheck}));
        } else if (readBack->count == pre.k0 && pre.l0 == 0) {
            // The document did not change and nothing was selected: the text is certainly not in it.
            finish(WordOutcome::Bubble{takeId, std::nullopt});
        } else {
            // An unchanged count proves nothing when text was selected: a 5-character take
            // replacing 5 selected characters leaves the count as it was.
            finish(WordOutcome::Bubble{takeId, WordNote::wordCheck});
        }
        return;
    }
    // The other cases have returned, so the pointer is used without a null check; a new reply case
    // needs its own branch above.
    const auto& unknown = *reply.as<WordInsertReply::Unknown>();
    writeLog("word " + takeId + " unknown code=" + word_queue_detail::code(unknown.code) +
             " pre=" + word_queue_detail::flag(unknown.pre.has_value()) + " len=" + len);
    // This affects later jobs only; the current one is still settled below, since its text may
    // have reached the document.
    if (unknown.code == WordInsertReply::automationDenied) {
        routeOff_ = true;
    }
    if (unknown.pre) {
        const WordPre pre = *unknown.pre;
        if (emit(WordOutcome::Holding{takeId})) {
            scheduleReread(0, pre);
        }
    } else {
        // Without the state from before the insert there is nothing to compare a reread with, so
        // the job ends at once.
        finish(WordOutcome::Bubble{takeId, WordNote::wordMayAlsoBeInWord});
    }
}

void WordInsertQueue::scheduleReread(std::size_t step, WordPre pre) {
    // Schedule entries count from the first wait, not from each other: entries of 3 and 10 would
    // give delays of 3 and 7 seconds. The time each reread takes comes on top.
    const int delay = rereadSchedule[step] - (step == 0 ? 0 : rereadSchedule[step - 1]);
    std::weak_ptr<WordInsertQueue*> weak = self_;
    after_(delay, [weak, step, pre] {
        const auto self = weak.lock();
        if (!self || !*self) {
            return;
        }
        WordInsertQueue& queue = **self;
        // current_ is still the same job, because startNext is not reached again until this one
        // finishes.
        const std::string script = WordScripts::reread(queue.current_->text, queue.current_->document, pre.p0);
        queue.runner_->run(script, rereadKillAfterSeconds, [weak, step, pre](ScriptRun run) {
            if (const auto again = weak.lock(); again && *again) {
                (*again)->judgeReread(step, pre, WordReread::parse(run));
            }
        });
    });
}

void WordInsertQueue::judgeReread(std::size_t step, const WordPre& pre, const WordReread& reread) {
    const std::string& takeId = current_->takeId;
    const bool last = step + 1 == rereadSchedule.size();
    const std::string at = " reread +" + std::to_string(rereadSchedule[step]) + "s";
    if (const auto* read = reread.as<WordReread::Read>()) {
        const std::int64_t expected = pre.expectedCount(current_->text.length());
        // Used for the log only: the text was not found in place, but the count is high enough for
        // it to be elsewhere.
        const bool maybe = !read->same && read->count >= expected;
        writeLog("word " + takeId + at + " landed=" + word_queue_detail::flag(read->same) +
                 " maybe=" + word_queue_detail::flag(maybe) +
                 " countAsExpected=" + word_queue_detail::flag(read->count == expected) +
                 " front=" + word_queue_detail::flag(read->frontIsTake));
        // Unlike after the insert, matching text is enough here; an unexpected count is only
        // logged.
        if (read->same) {
            finish(WordOutcome::Inserted{takeId});
        } else if (!last) {
            scheduleReread(step + 1, pre);
        } else if (read->count < expected) {
            // Reached only on the last step, with a count too low for the take to have been added.
            finish(WordOutcome::Bubble{takeId, read->frontIsTake ? std::nullopt
                                                                 : std::optional<WordNote>(WordNote::wordOtherWindow)});
        } else {
            finish(WordOutcome::Bubble{takeId, WordNote::wordMayAlsoBeInWord});
        }
        return;
    }
    const auto& failed = *reread.as<WordReread::Failed>();
    writeLog("word " + takeId + at + " failed code=" + word_queue_detail::code(failed.code));
    if (failed.code == WordInsertReply::automationDenied) {
        routeOff_ = true;
    }
    // A failed reread uses up its step like any other, so the schedule's size limits the attempts.
    if (!last) {
        scheduleReread(step + 1, pre);
    } else {
        finish(WordOutcome::Bubble{takeId, WordNote::wordMayAlsoBeInWord});
    }
}

void WordInsertQueue::finish(WordOutcome outcome) {
    // The receiver runs before the next job starts and while running_ is true, so a take it
    // enqueues waits its turn instead of starting a second script.
    if (emit(outcome)) {
        startNext();
    }
}

// Returns false when the receiver destroyed the queue; the caller must then return without
// touching a member.
bool WordInsertQueue::emit(const WordOutcome& outcome) {
    // The receiver may drop the queue; nothing may touch it after that.
    const std::shared_ptr<WordInsertQueue*> alive = self_;
    if (onOutcome) {
        // A copy: the receiver may replace or destroy the member while it runs.
        const auto receiver = onOutcome;
        receiver(outcome);
    }
    // Reads the local copy, since self_ is gone along with a destroyed queue.
    return *alive != nullptr;
}

// No check for survival follows a log call, so the log function must not destroy the queue.
void WordInsertQueue::writeLog(const std::string& line) {
    if (log) {
        log(line);
    }
}

}  // namespace veska
