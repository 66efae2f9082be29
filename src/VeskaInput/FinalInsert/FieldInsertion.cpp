/*
 * Runs text insertions and primings as tracked tasks on one executor and hands each result to its
 * caller through a one-shot. start() gives the waiting end to Started and moves the resumer into
 * runInto(), which awaits runHere() and resumes with its result. prime() does the same with
 * primeInto(). Lines reported by the accessibility helper gather in helperLines_ until a run or a
 * priming takes them. After close() nothing new is spawned, and a wait on a refused run ends with
 * an empty result.
 */
#include "VeskaInput/FinalInsert/FieldInsertion.h"

#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/HopTrace.h"

namespace veska {

namespace detail {

// The waiting end of one run, held through a shared pointer so that result() can keep it alive on
// its own.
struct FieldInsertionOutcome {
    OneShotWaiter<FieldInsertion::Result> waiter;
};

// The mutex covers the flag and the list together, so a new task is either refused or in the list
// that close() takes.
struct FieldInsertionRuns {
    std::mutex mutex;
    bool closed = false;
    // Finished ones are dropped as new ones start.
    std::vector<Task> tasks;
};

}  // namespace detail

// The inserter is told whether its caller already runs on the clipboard executor, which is the
// case when both executors are equal. The empty last member given to the helper selects its
// default file test.
FieldInsertion::FieldInsertion(Dependencies dependencies)
    : executor_(dependencies.executor),
      para_(dependencies.para),
      frontmost_(dependencies.frontmost),
      inserter_(TextInserter::Dependencies{
          dependencies.accessibility, dependencies.keystroke, dependencies.frontmost, dependencies.clock,
          dependencies.clipboardExecutor, std::move(dependencies.clipboard), std::move(dependencies.pasteFetched),
          std::move(dependencies.onRestore),
          dependencies.executor == dependencies.clipboardExecutor ? TextInserter::CallerThread::executor
                                                                  : TextInserter::CallerThread::other}),
      chromeAX_(ChromeAccessibility::Dependencies{
          dependencies.accessibility, dependencies.frontmost, dependencies.clock, dependencies.ownPid, {}}),
      runs_(std::make_shared<detail::FieldInsertionRuns>()) {
    // The helper reports synchronously from inside its calls, which all run on `executor`.
    chromeAX_.onAttempt = [this](const ChromeAXOnce::Result& result) { helperLines_.push_back(attemptLine(result)); };
    // Both callbacks capture this object, so it has to stay at its address for as long as the
    // helper can call them.
    chromeAX_.onPrime = [this](std::int32_t pid, std::int32_t error) { helperLines_.push_back(primeLine(pid, error)); };
}

// With pid 7, manual code 0, no second code, settled and not primed, this gives "chrome-ax (pid=7
// manualError=0 enhancedError=- settled=true primed=false)".
std::string FieldInsertion::attemptLine(const ChromeAXOnce::Result& result) {
    return "chrome-ax (pid=" + std::to_string(result.pid) + " manualError=" + std::to_string(result.manualError) +
           " enhancedError=" + (result.enhancedError ? std::to_string(*result.enhancedError) : "-") +
           " settled=" + (result.settled ? "true" : "false") + " primed=" + (result.primed ? "true" : "false") + ")";
}

std::string FieldInsertion::primeLine(std::int32_t pid, std::int32_t errorCode) {
    return "chrome-ax prime (pid=" + std::to_string(pid) + " manualError=" + std::to_string(errorCode) + ")";
}

// Leaves the list empty, so a line is handed out only once.
std::vector<std::string> FieldInsertion::takeHelperLines() { return std::exchange(helperLines_, {}); }

Awaitable<FieldInsertion::Result> FieldInsertion::run(Request request) {
    Started started = start(std::move(request));
    // The caller's cancellation reaches the run's waits, as a call into an actor's would.
    std::optional<Result> result;
    try {
        result = co_await started.result();
    } catch (const CancelledError&) {
        // Only requests the stop. The exception goes on to the caller without waiting for the run
        // to end.
        started.task_.cancel();
        throw;
    }
    // There is a value here, since an exception from the wait leaves the function.
    co_return std::move(*result);
}

Awaitable<FieldInsertion::Result> FieldInsertion::runHere(FieldInsertion* self, Request request) {
    HopTrace::mark(HopTrace::Point::runBegan);
    // Shared because the sink, a copyable std::function, appends to the same log that this
    // coroutine returns.
    auto result = std::make_shared<Result>();
    // The helper's report of this run's request comes during the focus read, before the route's line.
    std::function<void(const std::string&)> sink = [self, result](const std::string& line) {
        for (std::string& helperLine : self->takeHelperLines()) {
            result->log.push_back(std::move(helperLine));
        }
        result->log.push_back(line);
    };
    FinalInsertionRun insertion(self->chromeAX_, self->inserter_, self->para_, self->frontmost_, std::move(sink));
    result->insertion = co_await insertion.run(std::move(request.text), std::move(request.uncertain), request.origin,
                                               request.takeStartPid, std::move(request.current));
    HopTrace::mark(HopTrace::Point::runEnded);
    // Picks up lines reported after the last route line, or in a run that logged none. Left
    // behind, they would show up in the log of a later run or priming.
    for (std::string& helperLine : self->takeHelperLines()) {
        result->log.push_back(std::move(helperLine));
    }
    result->setUnconfirmed = self->inserter_.lastSetUnconfirmed();
    co_return std::move(*result);
}

FieldInsertion::Started FieldInsertion::start(Request request) {
    Started started;
    auto oneShot = makeOneShot<Result>();
    started.outcome_ = std::make_shared<detail::FieldInsertionOutcome>();
    started.outcome_->waiter = std::move(oneShot.first);
    // The resumer lives in the run's frame: a run cut short by an exception, or never started once closed, drops
    // it with the frame, which ends the caller's wait with nothing.
    started.task_ = spawnTracked(runInto(this, std::move(request), std::move(oneShot.second)));
    return started;
}

Task FieldInsertion::spawnTracked(Awaitable<void> body) {
    // Held over the closed test, the spawn and the push, so close() cannot come in between and
    // miss a task. Once closed, the empty Task returned stands for a body that never started.
    std::lock_guard lock(runs_->mutex);
    if (runs_->closed) {
        return {};
    }
    std::erase_if(runs_->tasks, [](const Task& task) { return task.isFinished(); });
    Task task = Task::spawn(executor_, std::move(body));
    runs_->tasks.push_back(task);
    return task;
}

Awaitable<void> FieldInsertion::close() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(runs_->mutex);
        runs_->closed = true;
        // Moved out so that the lock is released before the waits below. Holding it across a
        // co_await would block spawnTracked() and any task that needs it. A second close() finds
        // an empty list and returns at once.
        tasks = std::move(runs_->tasks);
        runs_->tasks.clear();
    }
    // Every task is cancelled before the first wait, so they wind down side by side and not one
    // after another.
    for (const Task& task : tasks) {
        task.cancel();
    }
    for (const Task& task : tasks) {
        co_await task.completion();
    }
}

Awaitable<void> FieldInsertion::runInto(FieldInsertion* self, Request request, OneShotResumer<Result> resumer) {
    Result result = co_await runHere(self, std::move(request));
    resumer.resume(std::move(result));
}

Awaitable<FieldInsertion::Result> FieldInsertion::Started::result() {
    // The local copy keeps the waiter alive during the wait, even if the Started object is
    // destroyed meanwhile.
    std::shared_ptr<detail::FieldInsertionOutcome> outcome = outcome_;
    std::optional<Result> result = co_await outcome->waiter.wait();
    // None: the run was cut short (by close(), or an exception reported as its task's failure); nothing was
    // decided.
    if (!result) {
        co_return Result{};
    }
    co_return std::move(*result);
}

Awaitable<std::vector<std::string>> FieldInsertion::prime() {
    auto oneShot = makeOneShot<std::vector<std::string>>();
    OneShotWaiter<std::vector<std::string>> waiter = std::move(oneShot.first);
    const Task task = spawnTracked(primeInto(this, std::move(oneShot.second)));
    std::optional<std::vector<std::string>> lines;
    try {
        lines = co_await waiter.wait();
    } catch (const CancelledError&) {
        // As in run(), the caller's cancellation is passed on to the spawned task, which would
        // otherwise carry on alone.
        task.cancel();
        throw;
    }
    // None: closed, or the priming ended by an exception.
    if (!lines) {
        co_return std::vector<std::string>{};
    }
    co_return std::move(*lines);
}

Awaitable<void> FieldInsertion::primeInto(FieldInsertion* self, OneShotResumer<std::vector<std::string>> resumer) {
    co_await self->chromeAX_.prime();
    // Runs even when the helper decided not to ask. The caller then gets an empty list, unless
    // earlier lines were still waiting.
    resumer.resume(self->takeHelperLines());
}

}  // namespace veska
