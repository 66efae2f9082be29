#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaInput/ChromeAX/ChromeAccessibility.h"
#include "VeskaInput/FinalInsert/FinalInsertionRun.h"
#include "VeskaInput/Insertion/TextInserter.h"
#include "VeskaInput/ParaWait/ParaPicker.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"
#include "VeskaInput/Platform/ClipboardStore.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"
#include "VeskaInput/Platform/PasteKeystroke.h"

namespace veska {

class VeskaClock;
template <typename T>
class OneShotResumer;

namespace detail {
struct FieldInsertionOutcome;
struct FieldInsertionRuns;
}  // namespace detail

// A final's way into the focused field as one task on the accessibility thread: the focus read (with the
// Chromium-family request on the way), the route and blind-paste decisions, the paragraph pick, the set, the
// read-back and the verdict (FinalInsertionRun's procedure) run there from start to end, so no step waits for
// another thread's time slice; only a paste's clipboard step hops to the clipboard's executor and back. The
// caller, on any executor, hears one result: what the bubble needs and the run's log lines, in order.
//
// Thread: run() and prime() are awaited on any executor and resume it at the end. Everything they do runs on
// `executor`, which owns the Chromium helper, the inserter's accessibility side and counters, and `frontmost`
// (a probe of its own: X11 connections are used by one thread). The inserter's clipboard, keystroke and restores
// belong to `clipboardExecutor`, as does restoreClipboardNow(). The paragraph picker is the coordinator's and
// safe across threads; `current` is asked on `executor`. Runs may interleave at their waits; each gets its own
// result. When both executors are the same one, everything runs there, in the same order.
// Errors: none; refusals are outcomes. CancelledError when the awaiting task is cancelled.
// Ownership: owns the inserter and the Chromium helper; the borrowed dependencies must outlive it and its runs.
// A run borrows this object on `executor` while its caller may be gone: the owner awaits close() before it
// destroys this object (or anything the runs borrow).
class FieldInsertion {
public:
    struct Dependencies {
        AccessibilityLayer& accessibility;
        PasteKeystroke& keystroke;
        // Asked on `executor` only.
        FrontmostApplicationProbe& frontmost;
        VeskaClock& clock;
        ParaPicker& para;
        // The accessibility thread's executor.
        asio::any_io_executor executor;
        // Where the clipboard lives (the GUI thread).
        asio::any_io_executor clipboardExecutor;
        std::unique_ptr<ClipboardStore> clipboard;
        // See TextInserter::Dependencies; asked on `clipboardExecutor`.
        std::function<bool()> pasteFetched;
        // Told what each clipboard restore did, on `clipboardExecutor`.
        std::function<void(const ClipboardRestoreOutcome&)> onRestore;
        // This process: its own windows are never the target of a request for a tree.
        std::int32_t ownPid = 0;
    };

    struct Request {
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        TakeOrigin origin = TakeOrigin::icon;
        std::optional<std::int32_t> takeStartPid;
        // Whether the take is still the one the bubble shows; asked once before the paragraph wait, on
        // `executor`: it must be safe there. Empty: always.
        std::function<bool()> current;
    };

    struct Result {
        FinalInsertionRun::Result insertion;
        // The set landed nowhere the read-back could see (TextInserter::lastSetUnconfirmed after this run).
        bool setUnconfirmed = false;
        // The run's diagnostic lines, in order (the Chromium request's first); never dictated text.
        std::vector<std::string> log;
    };

    // A run under way, started by start(); its result is heard once.
    class Started {
    public:
        // Suspends until the run has ended and resumes the caller on its own executor. Awaited at most once.
        // Throws CancelledError when the awaiting task is cancelled (the run goes on to its end). A run cut short
        // (close(), an exception) gives an empty Result: no outcome, no lines.
        Awaitable<Result> result();

    private:
        friend class FieldInsertion;
        std::shared_ptr<detail::FieldInsertionOutcome> outcome_;
        // Empty when the insertion was closed before the start.
        Task task_;
    };

    explicit FieldInsertion(Dependencies dependencies);
    FieldInsertion(const FieldInsertion&) = delete;
    FieldInsertion& operator=(const FieldInsertion&) = delete;

    // Runs one insertion and resumes the caller with its result.
    Awaitable<Result> run(Request request);
    // Starts one insertion on `executor` at once, from a plain call: the run does not wait for the caller's
    // executor to come round to a task of its own first. Any thread.
    Started start(Request request);
    // At take start: asks a Chromium-family application in front for its tree (ChromeAccessibility::prime);
    // answers its log lines.
    Awaitable<std::vector<std::string>> prime();
    // Ends the runs and primings under way and refuses new ones (they end at once with an empty result):
    // cancels their waits (a paragraph wait, the Chromium helper's settling) and suspends until each has ended;
    // a call into the accessibility layer already under way runs to its end first. Any executor; awaited before
    // this object or a borrowed dependency is destroyed. Not cancellable.
    Awaitable<void> close();

    // On `clipboardExecutor` only: restoreClipboardNow() at quit.
    TextInserter& inserter() { return inserter_; }

    // The diagnostic lines of the Chromium helper's reports.
    static std::string attemptLine(const ChromeAXOnce::Result& result);
    static std::string primeLine(std::int32_t pid, std::int32_t errorCode);

private:
    static Awaitable<Result> runHere(FieldInsertion* self, Request request);
    static Awaitable<void> runInto(FieldInsertion* self, Request request, OneShotResumer<Result> resumer);
    static Awaitable<void> primeInto(FieldInsertion* self, OneShotResumer<std::vector<std::string>> resumer);
    std::vector<std::string> takeHelperLines();
    // Starts `body` on `executor` as a task close() waits for; an empty handle once closed.
    Task spawnTracked(Awaitable<void> body);

    asio::any_io_executor executor_;
    ParaPicker& para_;
    FrontmostApplicationProbe& frontmost_;
    TextInserter inserter_;
    ChromeAccessibility chromeAX_;
    // The Chromium helper's lines not yet handed to a run or a priming; `executor` only.
    std::vector<std::string> helperLines_;
    // The tasks close() ends; shared with nothing, locked because start() and close() come from any thread.
    std::shared_ptr<detail::FieldInsertionRuns> runs_;
};

}  // namespace veska
