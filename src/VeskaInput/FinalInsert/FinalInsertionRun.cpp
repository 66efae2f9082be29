/*
 * Carries one final text from a focus read to an insertion attempt in a single coroutine, each
 * step feeding the next. The focus snapshot is classified and gives the route; a terminal in front
 * then branches off to its own paste path before the blind-paste check. Past the decision log, a
 * run either returns early or picks the paragraph text, inserts it and logs what happened. An
 * empty Result::outcome therefore means that no insertion was attempted.
 */
#include "VeskaInput/FinalInsert/FinalInsertionRun.h"

#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "VeskaCore/Support/HopTrace.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/Insertion/TerminalPaste.h"
#include "VeskaInput/ParaWait/ParaWait.h"

namespace veska {

namespace final_insertion_run_detail {

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace final_insertion_run_detail

Awaitable<FinalInsertionRun::Result> FinalInsertionRun::run(std::string text,
                                                            std::vector<std::vector<std::int64_t>> uncertain,
                                                            TakeOrigin origin, std::optional<std::int32_t> takeStartPid,
                                                            std::function<bool()> current) {
    using final_insertion_run_detail::flag;
    // `routing` lives in the coroutine frame, so the reference to its snapshot stays valid across
    // the later suspensions.
    const ChromeAccessibility::Routing routing = co_await chromeAX_.focusForRouting();
    const FocusSnapshot& snapshot = routing.snapshot;
    HopTrace::mark(HopTrace::Point::focusRead);

    // A separate read from the focus snapshot, so the two can name different processes; the
    // terminal check below compares their ids.
    const std::optional<FrontmostApplication> front = frontmost_.frontmostApplication();
    std::optional<std::string> applicationId;
    // An empty id is treated as unknown, which logInsert() prints as "?".
    if (front && !front->applicationId.empty()) {
        applicationId = front->applicationId;
    }

    // The same-app flag does not affect decide(): with a take started in process 10 and an
    // editable, non-secure focus in process 20, the route is still insert.
    const FocusInfo focus = FocusInfo::classify(snapshot.role, snapshot.subrole, snapshot.selectedTextSettable,
                                                snapshot.secureInputEnabled, snapshot.pid, takeStartPid);
    Result result;
    result.route = FocusRouting::decide(UiPhase::finalIntoField, origin, focus);
    result.role = snapshot.role;
    const std::optional<std::string_view> role = snapshot.role ? std::optional<std::string_view>(*snapshot.role)
                                                               : std::nullopt;
    // Asked before the route is acted on: a terminal whose focus reads as a settable field still takes Ctrl+V as
    // a control character. A secure focus keeps the usual way, to the bubble. The focus's role counts only where
    // it is the front window's: a terminal the bus cannot see leaves the last focus seen there elsewhere.
    if (front && front->pid && !focus.isSecure) {
        // With the front at pid 40 and the focus read from pid 12, the role is withheld and only
        // the front's name is left to identify a terminal.
        result.terminal = TerminalPaste::chord(snapshot.pid == front->pid ? role : std::nullopt, front->name);
    }
    // `terminal` is set only in the branch that found front->pid, so the dereference below has a
    // value.
    if (result.terminal) {
        Result pasted = co_await intoTerminal(std::move(result), std::move(text), std::move(uncertain), focus,
                                              *front->pid, std::move(applicationId), std::move(current));
        co_return pasted;
    }
    const ChromeAccessibility::Blind blind = co_await chromeAX_.blindPaste(result.route, focus, takeStartPid);
    result.blind = blind.verdict;

    // A blind paste leaves result.route at bubble; whoever reads the result has to look at `blind`
    // as well.
    const bool pasteBlind = result.blind == FocusRouting::BlindPaste::paste;
    log_("final → " + std::string(pasteBlind ? "paste (unreadable focus)" : rawValue(result.route)) +
         " (editable=" + flag(focus.isEditableTextField) + " secure=" + flag(focus.isSecure) +
         " sameApp=" + flag(focus.isSameAppAsTakeStart) + " blind=" + std::string(rawValue(result.blind)) + ")");

    if (result.route == FinalRoute::bubble && !pasteBlind) {
        co_return result;
    }
    // An empty function counts as current. A stale take returns with its route and verdict filled
    // in, but no pick or outcome.
    if (current && !current()) {
        co_return result;
    }

    // `text` is moved into the picker here; from now on pick.text is what gets inserted and
    // measured.
    const ParaTarget target = ParaWait::target(result.route, result.blind, role, false);
    ParaPick pick = co_await para_.pick(target, std::move(text), std::move(uncertain));
    log_(pick.logLine());

    // Chosen only after the pick, because the path depends on whether paragraphs were applied.
    const ParaInsertPath path = ParaWait::insertPath(result.blind, blind.frontPid, pick.applied);
    // A starting value only; both branches below overwrite it.
    InsertOutcome outcome = InsertOutcome::paste();
    HopTrace::mark(HopTrace::Point::setBegan);
    if (const auto* paste = std::get_if<ParaInsertPath::PasteToFront>(&path.value())) {
        outcome = co_await inserter_.pasteToFront(pick.text, paste->pid);
    } else {
        // std::get throws on a mismatch, so a third kind of path would need a branch of its own.
        const bool paragraphs = std::get<ParaInsertPath::Insert>(path.value()).paragraphs;
        const bool family = chromeAX_.frontIsChromiumFamily();
        // Paragraphs go in only when the path asks for them and the front is of the Chromium
        // family: true and false give insert(text, false, false).
        outcome = co_await inserter_.insert(pick.text, paragraphs && family, family);
    }
    // Logged before the move below, since the line needs pick.text for its length.
    logInsert(outcome, applicationId, pick.text);
    result.pick = std::move(pick);
    result.outcome = outcome;
    co_return result;
}

// Writes the text's length in UTF-16 units, not the text: "a" plus one emoji outside the basic
// plane counts 3. The attempt and counters come from the inserter, not from `outcome`, so call
// this directly after the insertion it describes.
void FinalInsertionRun::logInsert(const InsertOutcome& outcome, const std::optional<std::string>& applicationId,
                                  const std::string& text) {
    log_("insert → " + std::string(outcome.reason()) + " ax=" + inserter_.lastAXAttempt() +
         " (app=" + applicationId.value_or("?") + " u16=" + std::to_string(unicode::utf16Length(text)) +
         " unverified=" + std::to_string(inserter_.unverifiedCount()) + " pastes=" +
         std::to_string(inserter_.pastesPosted()) + " focusMoved=" + std::to_string(inserter_.focusMovedCount()) + ")");
}

// Requires result.terminal to be set, as it is dereferenced unchecked. The arguments are taken by
// value so that the coroutine frame owns them while it is suspended.
Awaitable<FinalInsertionRun::Result> FinalInsertionRun::intoTerminal(Result result, std::string text,
                                                                     std::vector<std::vector<std::int64_t>> uncertain,
                                                                     FocusInfo focus, std::int32_t frontPid,
                                                                     std::optional<std::string> applicationId,
                                                                     std::function<bool()> current) {
    using final_insertion_run_detail::flag;
    // Replaces the route decided from the focus, which may have been bubble. `blind` keeps its
    // default notBubbleRoute, which agrees with insert.
    result.route = FinalRoute::insert;
    const PasteChord chord = *result.terminal;
    log_("final → terminal paste (keys=" + std::string(rawValue(chord)) + " role=" + result.role.value_or("-") +
         " sameApp=" + flag(focus.isSameAppAsTakeStart) + ")");
    // A stale take stops here with the route already at insert, so the route alone does not show
    // that anything was pasted.
    if (current && !current()) {
        co_return result;
    }
    // The final without paragraph breaks: a line break pasted into a shell runs what comes before it.
    ParaPick pick = co_await para_.pick(ParaTarget::flat, std::move(text), std::move(uncertain));
    log_(pick.logLine());
    const InsertOutcome outcome = co_await inserter_.pasteToTerminal(pick.text, chord, frontPid);
    logInsert(outcome, applicationId, pick.text);
    result.pick = std::move(pick);
    result.outcome = outcome;
    co_return result;
}

}  // namespace veska
