#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaInput/Clipboard/ClipboardRestorer.h"
#include "VeskaInput/Insertion/InsertOutcome.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"
#include "VeskaInput/Platform/PasteKeystroke.h"

namespace veska {

class VeskaClock;

namespace detail {
struct TextInserterFetchNote;
}  // namespace detail

// Puts a final text into the focused field of the front application: by replacing the field's selection through
// the accessibility layer and checking, from probes before and after, that the text arrived; or by a paste (the
// text on the clipboard, marked transient, then the paste keystroke), with the user's clipboard put back
// afterwards. Refuses, writing and typing nothing, when nothing has the focus, the field is secure, keystrokes
// cannot be synthesised, the paste keystroke could not be made (the user's clipboard is put back at once), or
// the focus moved to another process.
//
// Three guards beyond the plain procedure:
// - An accessibility set that reports an error may still have landed: the field is read back (at once and once
//   more after the verification delay) before the paste fallback, and a landed text is not pasted a second time.
// - A paste is a live request to the clipboard owner on X11: the restore waits `restoreDelayNs`, then, while the
//   target has not fetched the text, up to `fetchGraceNs` more, so a slow target never pastes the user's previous
//   content instead. The keystroke is told when the latest paste has settled (restored or given up).
// - A single-line field that proves it took less than the text, or something else (a length limit cuts it), is
//   `ax(keptLess)`: nothing is pasted after what it kept, and the caller keeps the whole text for the user.
// - A terminal gets its own paste chord, never Ctrl+V. Its screen cannot be read back as a field's text, so its
//   paste counts only once the terminal has fetched the text; for Shift+Insert the text goes on the primary
//   selection too (xterm pastes that one), which is put back alike.
//
// Thread: `executor` (the GUI thread, where the clipboard lives) owns the clipboard restorer, the keystroke and
// the restore tasks. insert() and pasteToFront() are awaited either there or, with `CallerThread::other`, all on
// one other thread (the accessibility thread), which then owns the accessibility layer's calls, the frontmost
// probe and the counters: only the paste step (the keystroke's access, the transient text on the clipboard, the
// keystroke itself) hops to `executor` and back. restoreClipboardNow() runs on `executor`. Errors: none;
// refusals are outcomes. Ownership: owns the clipboard restorer; the other dependencies must outlive the inserter
// and the restores it started.
class TextInserter {
public:
    enum class CallerThread {
        // insert() and pasteToFront() are awaited on `executor` itself.
        executor,
        // They are awaited on one other thread; the paste step hops to `executor`.
        other,
    };

    static constexpr std::uint64_t verifyDelayNs = 120'000'000;
    static constexpr std::uint64_t restoreDelayNs = 1'000'000'000;
    static constexpr std::uint64_t fetchGraceNs = 5'000'000'000;
    static constexpr std::uint64_t fetchPollNs = 50'000'000;

    struct Dependencies {
        AccessibilityLayer& accessibility;
        PasteKeystroke& keystroke;
        FrontmostApplicationProbe& frontmost;
        VeskaClock& clock;
        asio::any_io_executor executor;
        std::unique_ptr<ClipboardStore> clipboard;
        // Whether the target has fetched the transient text since it was written; none: no such knowledge, the
        // restore runs after the plain delay.
        std::function<bool()> pasteFetched;
        // Told what each delayed or immediate restore did (the shell logs formats that could not be restored).
        std::function<void(const ClipboardRestoreOutcome&)> onRestore;
        CallerThread callerThread = CallerThread::executor;
    };

    explicit TextInserter(Dependencies dependencies);
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // The accessibility insert with verification and the paste fallback. `pasteOnly` skips the set;
    // `pasteIfUnconfirmed` turns a set that cannot be confirmed into a paste.
    Awaitable<InsertOutcome> insert(std::string text, bool pasteOnly, bool pasteIfUnconfirmed);
    // A paste into process `frontPid` if it is still in front (the blind paste).
    Awaitable<InsertOutcome> pasteToFront(std::string text, std::int32_t frontPid);
    // A paste by `chord` into the terminal of process `frontPid` if it is still in front. Answers once the terminal
    // has fetched the text (paste), or when the restore gave up waiting for that (`refused(notFetched)`: nothing
    // landed). Without `pasteFetched` no fetch can be seen, and the answer is paste as for a field. A chord on the
    // primary selection where the clipboard has none is `refused(keystrokeFailed)`: the terminal would paste the
    // user's own selection.
    Awaitable<InsertOutcome> pasteToTerminal(std::string text, PasteChord chord, std::int32_t frontPid);
    // Puts back a pending saved clipboard at once (at quit).
    void restoreClipboardNow();

    std::int64_t unverifiedCount() const { return unverifiedCount_; }
    std::int64_t pastesPosted() const { return pastesPosted_; }
    const std::string& lastAXAttempt() const { return lastAXAttempt_; }
    bool lastSetUnconfirmed() const { return lastSetUnconfirmed_; }
    std::int64_t focusMovedCount() const { return focusMovedCount_; }
    const ClipboardRestorer& clipboard() const { return *restorer_; }

private:
    Awaitable<bool> isSecureNow(std::optional<AccessibleElementRef> element);
    // What every paste refuses before it touches the clipboard: text that is not UTF-8, secure input, a secure
    // focus. Nothing when the paste may go ahead.
    Awaitable<std::optional<InsertOutcome>> refusalBeforePaste(bool validText);
    Awaitable<InsertOutcome> pasteboardInsert(std::string text, std::optional<std::int32_t> focusedPid);
    // Whether the terminal fetched the text of one paste, told by its restore (which waits for the fetch).
    using FetchNote = detail::TextInserterFetchNote;
    InsertOutcome postPaste(const std::string& text, PasteChord chord, std::shared_ptr<FetchNote> note = nullptr);
    // The paste step on `executor`: refuses without post access, or when `focusHeld` is false (the focus moved
    // meanwhile), else pastes by `chord`; a terminal's paste (`awaitFetch`) answers once its fetch is known.
    static Awaitable<InsertOutcome> pasteOnExecutor(TextInserter* inserter, std::string text, bool focusHeld,
                                                    PasteChord chord, bool awaitFetch);
    Awaitable<InsertOutcome> pasteFromOtherThread(std::string text, bool focusHeld, PasteChord chord, bool awaitFetch);
    InsertOutcome keptLess(std::int64_t kept);
    std::optional<std::int32_t> frontPid();

    AccessibilityLayer& accessibility_;
    PasteKeystroke& keystroke_;
    FrontmostApplicationProbe& frontmost_;
    VeskaClock& clock_;
    asio::any_io_executor executor_;
    std::shared_ptr<ClipboardRestorer> restorer_;
    // The primary selection's, where the clipboard store offers one.
    std::shared_ptr<ClipboardRestorer> primaryRestorer_;
    std::function<bool()> pasteFetched_;
    std::function<void(const ClipboardRestoreOutcome&)> onRestore_;
    CallerThread callerThread_;

    std::int64_t unverifiedCount_ = 0;
    std::int64_t pastesPosted_ = 0;
    std::string lastAXAttempt_ = "skipped";
    bool lastSetUnconfirmed_ = false;
    std::int64_t focusMovedCount_ = 0;
};

}  // namespace veska
