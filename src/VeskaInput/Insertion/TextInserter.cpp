/*
 * Carries one text into the focused field. insert() tries the accessibility set, judges it from
 * probes, and goes on to pasteboardInsert() when the set was skipped, impossible or not confirmed;
 * pasteToFront() and pasteToTerminal() start at the paste. These paths end in postPaste(), which
 * writes the clipboard, sends the chord and spawns restoreLater() to put the old content back. The
 * generation number from the clipboard write ties a restore to its own paste, so a newer paste is
 * left alone. Clipboard and keystroke work stays on the executor, reached from another thread
 * through pasteFromOtherThread().
 */
#include "VeskaInput/Insertion/TextInserter.h"

#include <array>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Runtime/TaskExecutor.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/FinalRouting/FocusInfo.h"
#include "VeskaInput/Insertion/AXInsertVerdict.h"

namespace veska {

// Shared by one terminal paste and its restore: restoreLater() writes it and pasteOnExecutor()
// polls it. Both run on the executor, so it needs no lock. `fetched` means nothing until `settled`
// is true.
struct detail::TextInserterFetchNote {
    // The restore has looked; `fetched` holds what it saw.
    bool settled = false;
    bool fetched = false;
};

namespace text_inserter_detail {

// A cancelled wait counts as finished: the step after it still runs.
Awaitable<void> waitOut(VeskaClock& clock, std::uint64_t nanoseconds) {
    try {
        co_await clock.sleep(nanoseconds);
    } catch (const CancelledError&) {
    }
}

// What a restore waits for beyond the clipboard's own write: the primary selection's, when the paste wrote it
// too, and the note of a terminal's paste that waits for its fetch.
struct PasteAlongside {
    // Handed over wherever a primary selection exists, even for a paste that did not write it;
    // `primaryGeneration` decides whether it is restored.
    std::shared_ptr<ClipboardRestorer> primary;
    std::optional<std::int64_t> primaryGeneration;
    std::shared_ptr<detail::TextInserterFetchNote> note;
};

// Takes the restorers as shared pointers, so they live as long as this task does, but the clock
// and the keystroke by reference: those two must outlive it.
Awaitable<void> restoreLater(std::shared_ptr<ClipboardRestorer> restorer, VeskaClock& clock, PasteKeystroke& keystroke,
                             std::int64_t generation, PasteAlongside alongside, std::function<bool()> fetched,
                             std::function<void(const ClipboardRestoreOutcome&)> report) {
    co_await waitOut(clock, TextInserter::restoreDelayNs);
    if (fetched) {
        // At most 100 polls of 50 ms make up the 5 s grace, so with the first delay the restore
        // comes about 6 s after the paste at the latest. A newer paste, or a clipboard with
        // nothing left to put back, ends the wait early.
        for (std::uint64_t waited = 0; waited < TextInserter::fetchGraceNs && restorer->generation() == generation &&
                                       restorer->hasPending() && !fetched();
             waited += TextInserter::fetchPollNs) {
            co_await waitOut(clock, TextInserter::fetchPollNs);
        }
    }
    if (alongside.note) {
        // Read before the restore: putting the user's content back forgets the fetch.
        alongside.note->fetched = fetched && restorer->generation() == generation && restorer->hasPending() &&
                                  fetched();
        // Nothing suspends between the two writes, so the poller never sees a settled note without
        // its result. After a newer paste `fetched` stays false, because the query would then
        // speak of the newer text.
        alongside.note->settled = true;
    }
    // A later paste owns the keystroke's settling (its key may still be on its way to the target).
    const bool latest = restorer->generation() == generation;
    const ClipboardRestoreOutcome outcome = restorer->restoreIfCurrent(generation);
    ClipboardRestoreOutcome primaryOutcome;
    if (alongside.primary && alongside.primaryGeneration) {
        primaryOutcome = alongside.primary->restoreIfCurrent(*alongside.primaryGeneration);
    }
    if (latest) {
        keystroke.pasteSettled();
    }
    // Reported last, when both selections are dealt with and the keystroke is settled, so a
    // callback finds the work finished.
    const std::array<ClipboardRestoreOutcome, 2> outcomes{outcome, primaryOutcome};
    for (const ClipboardRestoreOutcome& each : outcomes) {
        if (report && each.kind != ClipboardRestoreOutcome::Kind::notPending) {
            report(each);
        }
    }
}

}  // namespace text_inserter_detail

TextInserter::TextInserter(Dependencies dependencies)
    : accessibility_(dependencies.accessibility),
      keystroke_(dependencies.keystroke),
      frontmost_(dependencies.frontmost),
      clock_(dependencies.clock),
      executor_(std::move(dependencies.executor)),
      restorer_(std::make_shared<ClipboardRestorer>(std::move(dependencies.clipboard))),
      pasteFetched_(std::move(dependencies.pasteFetched)),
      onRestore_(std::move(dependencies.onRestore)),
      callerThread_(dependencies.callerThread) {
    // Stays null where the store offers no primary selection; postPaste() then refuses
    // Shift+Insert.
    if (auto primary = restorer_->store().primarySelection()) {
        primaryRestorer_ = std::make_shared<ClipboardRestorer>(std::move(primary));
    }
}

// None both when no application is in front and when its process is unknown. A caller that
// compares it with another optional must check that one for a value first, or two unknowns would
// match.
std::optional<std::int32_t> TextInserter::frontPid() {
    const auto front = frontmost_.frontmostApplication();
    return front ? front->pid : std::nullopt;
}

Awaitable<bool> TextInserter::isSecureNow(std::optional<AccessibleElementRef> element) {
    // The system-wide flag is asked first because it needs no element and no wait.
    if (accessibility_.secureInputEnabled()) {
        co_return true;
    }
    if (!element) {
        co_return false;
    }
    const auto subrole = co_await accessibility_.subrole(*element);
    co_return subrole&&* subrole == FocusInfo::secureSubrole;
}

Awaitable<InsertOutcome> TextInserter::insert(std::string text, bool pasteOnly, bool pasteIfUnconfirmed) {
    // The desktop's bus libraries end the process on a string that is not UTF-8: whatever the caller checked,
    // such a text never leaves this door.
    if (!unicode::isValidUtf8(text)) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::invalidText);
    }
    // The focus, its checks, the set and the first look at the field come back together: each return to this
    // executor would add a wait behind whatever else it runs.
    const AXSetAttempt attempt = co_await accessibility_.setFocusedSelectedText(text, !pasteOnly, pasteIfUnconfirmed);
    // Refers into `attempt`, which lives in the coroutine's frame and so stays valid across the
    // waits below.
    const std::optional<AccessibleElementRef>& element = attempt.element;
    if (!element) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::noFocus);
    }
    if (attempt.secure) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::secure);
    }
    // Set only past the refusals: a refused call leaves the notes of the call before it in place.
    lastAXAttempt_ = "skipped";
    lastSetUnconfirmed_ = false;

    bool paste = pasteOnly;
    // An unknown answer counts as not settable and leads to the paste.
    if (!paste && !attempt.settable.value_or(false)) {
        lastAXAttempt_ = "unsettable";
        paste = true;
    }
    if (!paste) {
        // The probes count UTF-16 units, not bytes: "a" plus one emoji outside the basic plane is
        // 3 units but 5 bytes of UTF-8, and a byte count would make the judge expect the wrong
        // growth.
        const auto n = static_cast<std::int64_t>(unicode::utf16Length(text));
        const bool paragraphs = text.find('\n') != std::string::npos;
        const AXTextProbe& before = attempt.before;
        // A missing error code is treated as a failed call, so it takes the careful branch that
        // reads the field back.
        const std::int32_t error = attempt.error.value_or(AccessibilityError::callFailed);
        lastAXAttempt_ = "set:" + std::to_string(error);
        if (error != AccessibilityError::success) {
            // An erroring set can still land (a slow application answers after the timeout): look before pasting.
            if (pasteIfUnconfirmed) {
                const AXTextProbe now = attempt.after.value_or(AXTextProbe{});
                if (AXInsertJudge::judge(before, now, n, paragraphs) == AXInsertVerdict::verified) {
                    co_return InsertOutcome::ax(AXInsertVerdict::verified);
                }
            }
            co_await text_inserter_detail::waitOut(clock_, verifyDelayNs);
            const AXTextProbe late = co_await accessibility_.probe(*element);
            if (AXInsertJudge::judge(before, late, n, paragraphs) == AXInsertVerdict::verified) {
                lastAXAttempt_ += "-late";
                co_return InsertOutcome::ax(AXInsertVerdict::verified);
            }
            // Asked before any paste: a field that took part of the text would otherwise get the
            // whole of it on top.
            if (const auto kept = AXInsertJudge::keptOtherThan(before, late, n, paragraphs)) {
                co_return keptLess(*kept);
            }
            // The caller allowed no paste, so the doubt is passed on. `lastSetUnconfirmed_` tells
            // this case from a set that reported success but left no evidence, which returns the
            // same verdict.
            if (!pasteIfUnconfirmed) {
                ++unverifiedCount_;
                lastSetUnconfirmed_ = true;
                co_return InsertOutcome::ax(AXInsertVerdict::unverifiable);
            }
            paste = true;
        } else {
            const AXTextProbe after = attempt.after.value_or(AXTextProbe{});
            if (AXInsertJudge::judge(before, after, n, paragraphs) == AXInsertVerdict::verified) {
                co_return InsertOutcome::ax(AXInsertVerdict::verified);
            }
            co_await text_inserter_detail::waitOut(clock_, verifyDelayNs);
            const AXTextProbe again = co_await accessibility_.probe(*element);
            const AXInsertVerdict verdict = AXInsertJudge::judge(before, again, n, paragraphs);
            if (verdict == AXInsertVerdict::verified) {
                co_return InsertOutcome::ax(AXInsertVerdict::verified);
            }
            if (const auto kept = AXInsertJudge::keptOtherThan(before, again, n, paragraphs)) {
                co_return keptLess(*kept);
            }
            // A set that reported success is pasted over only on evidence against it; with mere
            // lack of evidence the text may be there and a paste could double it. Without leave to
            // paste, `failed` is returned as `unverifiable` too, so insert() never answers
            // `ax(failed)`.
            if (verdict == AXInsertVerdict::failed && pasteIfUnconfirmed) {
                paste = true;
            } else {
                ++unverifiedCount_;
                co_return InsertOutcome::ax(AXInsertVerdict::unverifiable);
            }
        }
    }
    // The process of the element that was tried, kept as the reference for the focus check before
    // the paste.
    const auto pid = co_await accessibility_.processId(*element);
    auto outcome = co_await pasteboardInsert(std::move(text), pid);
    co_return outcome;
}

Awaitable<InsertOutcome> TextInserter::pasteboardInsert(std::string text, std::optional<std::int32_t> focusedPid) {
    // The focus is read afresh, since the set and its verification delay may have let it move.
    const auto element = co_await accessibility_.focusedElement();
    if (!element) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::noFocus);
    }
    const bool secure = co_await isSecureNow(element);
    if (secure) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::secure);
    }
    if (callerThread_ == CallerThread::other) {
        // The focus is read here and the keystroke's access there, in one trip: the refusal is the same, only
        // the order of two side-effect-free questions changes.
        const auto freshPid = co_await accessibility_.processId(*element);
        // Three processes must agree: the one first tried, the one focused now and the one in
        // front. With 412 first and 980 now, the paste is refused. The leading test keeps two
        // unknown processes from passing as equal.
        const bool held = focusedPid && freshPid == focusedPid && frontPid() == focusedPid;
        auto outcome = co_await pasteFromOtherThread(std::move(text), held, PasteChord::controlV, false);
        co_return outcome;
    }
    if (!keystroke_.canPost()) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::noPostAccess);
    }
    const auto freshPid = co_await accessibility_.processId(*element);
    if (focusedPid && freshPid == focusedPid && frontPid() == focusedPid) {
        // postPaste() does not suspend, so no other work of this executor comes between the check
        // and the keystroke.
        co_return postPaste(text, PasteChord::controlV);
    }
    ++focusMovedCount_;
    co_return InsertOutcome::refused(InsertOutcome::RefusedReason::focusMoved);
}

Awaitable<InsertOutcome> TextInserter::pasteOnExecutor(TextInserter* inserter, std::string text, bool focusHeld,
                                                       PasteChord chord, bool awaitFetch) {
    // Access is asked before the focus, so a paste that lacks both is refused for access and does
    // not count as a moved focus.
    if (!inserter->keystroke_.canPost()) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::noPostAccess);
    }
    if (!focusHeld) {
        ++inserter->focusMovedCount_;
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::focusMoved);
    }
    if (!awaitFetch || !inserter->pasteFetched_) {
        co_return inserter->postPaste(text, chord);
    }
    auto note = std::make_shared<FetchNote>();
    const InsertOutcome posted = inserter->postPaste(text, chord, note);
    if (posted != InsertOutcome::paste()) {
        co_return posted;
    }
    // The terminal asks for the text when it handles the chord; the restore gives up on it after its grace.
    while (!note->settled && !inserter->pasteFetched_()) {
        co_await text_inserter_detail::waitOut(inserter->clock_, fetchPollNs);
    }
    if (note->settled && !note->fetched) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::notFetched);
    }
    co_return posted;
}

Awaitable<InsertOutcome> TextInserter::pasteFromOtherThread(std::string text, bool focusHeld, PasteChord chord,
                                                            bool awaitFetch) {
    // The caller's task comes along, as into an actor. The counters the step changes are read on this thread
    // only after the hop's return, which orders them.
    const TaskExecutor onExecutor(executor_, co_await Task::current());
    // The text moves into the new coroutine, but `this` goes as a plain pointer: the inserter must
    // outlive the hop. The await resumes on the caller's own executor.
    InsertOutcome outcome = co_await asio::co_spawn(
        onExecutor, pasteOnExecutor(this, std::move(text), focusHeld, chord, awaitFetch), asio::use_awaitable);
    co_return outcome;
}

// Unlike pasteboardInsert(), a missing focus is no refusal here: these pastes also serve
// applications that show no focused element.
Awaitable<std::optional<InsertOutcome>> TextInserter::refusalBeforePaste(bool validText) {
    if (!validText) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::invalidText);
    }
    if (accessibility_.secureInputEnabled()) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::secure);
    }
    const auto element = co_await accessibility_.focusedElement();
    // Asks the system-wide flag a second time, as it may have changed while the focus was being
    // read.
    const bool secure = co_await isSecureNow(element);
    if (secure) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::secure);
    }
    co_return std::nullopt;
}

Awaitable<InsertOutcome> TextInserter::pasteToFront(std::string text, std::int32_t frontPidWanted) {
    const std::optional<InsertOutcome> refusal = co_await refusalBeforePaste(unicode::isValidUtf8(text));
    if (refusal) {
        co_return *refusal;
    }
    if (callerThread_ == CallerThread::other) {
        // Only the front process is compared, as there may be no focused element to ask.
        const bool held = frontPid() == frontPidWanted;
        auto outcome = co_await pasteFromOtherThread(std::move(text), held, PasteChord::controlV, false);
        co_return outcome;
    }
    if (!keystroke_.canPost()) {
        co_return InsertOutcome::refused(InsertOutcome::RefusedReason::noPostAccess);
    }
    if (frontPid() == frontPidWanted) {
        co_return postPaste(text, PasteChord::controlV);
    }
    ++focusMovedCount_;
    co_return InsertOutcome::refused(InsertOutcome::RefusedReason::focusMoved);
}

Awaitable<InsertOutcome> TextInserter::pasteToTerminal(std::string text, PasteChord chord,
                                                       std::int32_t frontPidWanted) {
    const std::optional<InsertOutcome> refusal = co_await refusalBeforePaste(unicode::isValidUtf8(text));
    if (refusal) {
        co_return *refusal;
    }
    const bool held = frontPid() == frontPidWanted;
    if (callerThread_ == CallerThread::other) {
        auto outcome = co_await pasteFromOtherThread(std::move(text), held, chord, true);
        co_return outcome;
    }
    // Already on the executor, so the same step is awaited directly, without a hop.
    auto outcome = co_await pasteOnExecutor(this, std::move(text), held, chord, true);
    co_return outcome;
}

// Adds the count to the attempt's note. A field limited to 8 units that held 5, with nothing
// selected, and was given 10 took 3, noted as " kept=3".
InsertOutcome TextInserter::keptLess(std::int64_t kept) {
    lastAXAttempt_ += " kept=" + std::to_string(kept);
    return InsertOutcome::ax(AXInsertVerdict::keptLess);
}

InsertOutcome TextInserter::postPaste(const std::string& text, PasteChord chord, std::shared_ptr<FetchNote> note) {
    const bool onPrimary = chord == PasteChord::shiftInsert;
    // Checked before anything is written, so this refusal has nothing to put back.
    if (onPrimary && !primaryRestorer_) {
        return InsertOutcome::refused(InsertOutcome::RefusedReason::keystrokeFailed);
    }
    // The text must be on the clipboard before the chord goes out, because the target asks for it
    // on handling the chord.
    const std::int64_t generation = restorer_->beginInsert(text);
    // Whoever pastes the primary selection may have it mapped onto the clipboard: both hold the text.
    std::optional<std::int64_t> primaryGeneration;
    if (onPrimary) {
        primaryGeneration = primaryRestorer_->beginInsert(text);
    }
    if (!keystroke_.postPaste(chord)) {
        // Nothing was typed: the user's clipboard goes back now and the text stays in the bubble to copy.
        restoreClipboardNow();
        return InsertOutcome::refused(InsertOutcome::RefusedReason::keystrokeFailed);
    }
    // Counts keystrokes that went out, whether or not the target later fetches the text.
    ++pastesPosted_;
    Task::spawn(executor_, text_inserter_detail::restoreLater(restorer_, clock_, keystroke_, generation,
                                                              text_inserter_detail::PasteAlongside{
                                                                  primaryRestorer_, primaryGeneration, std::move(note)},
                                                              pasteFetched_, onRestore_));
    return InsertOutcome::paste();
}

void TextInserter::restoreClipboardNow() {
    ClipboardRestoreOutcome primaryOutcome;
    if (primaryRestorer_) {
        primaryOutcome = primaryRestorer_->restorePendingNow();
    }
    const ClipboardRestoreOutcome outcome = restorer_->restorePendingNow();
    // Told without a look at the outcomes, so the keystroke is also settled when nothing was
    // pending or the chord failed.
    keystroke_.pasteSettled();
    for (const ClipboardRestoreOutcome& each : {outcome, primaryOutcome}) {
        if (onRestore_ && each.kind != ClipboardRestoreOutcome::Kind::notPending) {
            onRestore_(each);
        }
    }
}

}  // namespace veska
