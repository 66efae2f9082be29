#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "VeskaHub/Word/WordOutcome.h"
#include "VeskaHub/Word/WordReplies.h"
#include "VeskaHub/Word/WordScriptRunning.h"
#include "VeskaHub/Word/WordText.h"

namespace veska {

class VeskaClock;

// Puts the final texts of takes into the Word document that was in front when each take started, one take at
// a time, and decides for each whether the text is certainly in Word, certainly not, or possibly: it runs the
// insert script, judges the reply, and when the reply leaves the outcome open after the script had looked at
// the document, reads the document again 2, 5, 10 and 20 s later before it gives up. Each take gets exactly
// one final outcome (inserted or bubble), possibly preceded by holding notices. Log lines carry lengths,
// codes and flags, never text.
//
// Thread: the main executor only; the runner delivers its completions there and `after` must run its actions
// there. Runner completions and delayed actions that arrive after the queue is gone are dropped.
class WordInsertQueue {
public:
    // Runs the action on the main executor after that many seconds.
    using After = std::function<void(int seconds, std::function<void()> action)>;

    // Seconds after the open insert result at which the document is read again.
    static constexpr std::array<int, 4> rereadSchedule = {2, 5, 10, 20};
    static constexpr int rereadKillAfterSeconds = 15;

    WordInsertQueue(std::shared_ptr<WordScriptRunning> runner, After after);
    ~WordInsertQueue();
    WordInsertQueue(const WordInsertQueue&) = delete;
    WordInsertQueue& operator=(const WordInsertQueue&) = delete;

    // The application's scheduler: a task on `mainExecutor` that sleeps on `clock` and then runs the action
    // (also when the sleep is cancelled). The clock must outlive the scheduled actions.
    static After clockAfter(asio::any_io_executor mainExecutor, VeskaClock& clock);

    // `uncertain`: [start, end) UTF-16 pairs of `final`, highlighted only while markUncertain is set;
    // `document`: the Word document id recorded when the take started.
    void enqueue(const std::string& takeId, const std::string& final,
                 const std::vector<std::vector<std::int64_t>>& uncertain, const std::string& document);
    // Word refused automation elsewhere (the take-start probe): every later job ends at once with the hint.
    void automationDenied() { routeOff_ = true; }

    // Jobs waiting, plus one while a job runs.
    std::size_t pendingCount() const { return jobs_.size() + (running_ ? 1 : 0); }
    bool routeOff() const { return routeOff_; }

    bool markUncertain = true;
    std::function<void(const WordOutcome&)> onOutcome;
    std::function<void(const std::string&)> log = [](const std::string&) {};

private:
    struct Job {
        std::string takeId;
        WordText text;
        std::string document;
    };

    void startNext();
    void judgeInsert(const WordInsertReply& reply);
    void scheduleReread(std::size_t step, WordPre pre);
    void judgeReread(std::size_t step, const WordPre& pre, const WordReread& reread);
    void finish(WordOutcome outcome);
    // False when the receiver of the outcome destroyed the queue.
    bool emit(const WordOutcome& outcome);
    void writeLog(const std::string& line);

    std::shared_ptr<WordScriptRunning> runner_;
    After after_;
    std::deque<Job> jobs_;
    std::optional<Job> current_;
    bool running_ = false;
    bool routeOff_ = false;
    // Callbacks hold this weakly, and the destructor empties it: when the queue is gone (also while one of
    // its own callbacks runs), their results are dropped.
    std::shared_ptr<WordInsertQueue*> self_;
};

}  // namespace veska
