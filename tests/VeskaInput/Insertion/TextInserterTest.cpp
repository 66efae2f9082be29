#include "VeskaInput/Insertion/TextInserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaTesting/FakeAccessibilityLayer.h"
#include "VeskaTesting/FakeFrontmostApplicationProbe.h"
#include "VeskaTesting/FakePasteKeystroke.h"
#include "VeskaTesting/MemoryClipboardStore.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

using testkit::FakeAccessibilityLayer;
using testkit::FakeField;
using testkit::FakePasteKeystroke;
using testkit::MemoryClipboardStore;
using Reason = InsertOutcome::RefusedReason;

constexpr std::uint64_t kInserterMsNs = 1'000'000;

Awaitable<void> insertInto(TextInserter& inserter, std::string text, bool pasteOnly, bool pasteIfUnconfirmed,
                           std::optional<InsertOutcome>& out) {
    out = co_await inserter.insert(std::move(text), pasteOnly, pasteIfUnconfirmed);
}

Awaitable<void> pasteInto(TextInserter& inserter, std::string text, std::int32_t pid,
                          std::optional<InsertOutcome>& out) {
    out = co_await inserter.pasteToFront(std::move(text), pid);
}

Awaitable<void> pasteIntoTerminal(TextInserter& inserter, std::string text, PasteChord chord, std::int32_t pid,
                                  std::optional<InsertOutcome>& out) {
    out = co_await inserter.pasteToTerminal(std::move(text), chord, pid);
}

// A focused field in the front application (pid 4242), a memory clipboard holding the user's copy, and a clock
// that moves only when the test says.
class TextInserterTest : public ::testing::Test {
protected:
    TextInserterTest() {
        field = std::make_shared<FakeField>();
        field->text = "hello";
        field->caret = 5;
        accessibility.focused = field;
        frontmost.current = FrontmostApplication{4242, "gedit", "Gedit", "/usr/bin/gedit"};
        auto store = std::make_unique<MemoryClipboardStore>();
        clipboard = store.get();
        clipboard->userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", "users copy")}}});
        inserter = std::make_unique<TextInserter>(TextInserter::Dependencies{
            accessibility, keystroke, frontmost, clock, io.get_executor(), std::move(store), [this] { return fetched; },
            [this](const ClipboardRestoreOutcome& outcome) { restores.push_back(outcome); }});
    }

    void settle() {
        io.restart();
        io.poll();
    }
    void advanceMs(std::uint64_t milliseconds) {
        for (std::uint64_t i = 0; i < milliseconds; ++i) {
            clock.advance(kInserterMsNs);
            settle();
        }
    }
    std::optional<InsertOutcome>& insert(std::string text, bool pasteOnly = false, bool pasteIfUnconfirmed = false) {
        outcome.reset();
        Task::spawn(io.get_executor(), insertInto(*inserter, std::move(text), pasteOnly, pasteIfUnconfirmed, outcome));
        settle();
        return outcome;
    }
    std::optional<InsertOutcome>& pasteToTerminal(std::string text, PasteChord chord, std::int32_t pid = 4242) {
        outcome.reset();
        Task::spawn(io.get_executor(), pasteIntoTerminal(*inserter, std::move(text), chord, pid, outcome));
        settle();
        return outcome;
    }
    static bool holdsText(const MemoryClipboardStore& store, std::string_view text) {
        return !store.content().empty() && !store.content()[0].representations.empty() &&
               store.content()[0].representations[0] ==
                   MemoryClipboardStore::representation(MemoryClipboardStore::textType, text);
    }
    bool holdsUsersCopy() const {
        return clipboard->content() == std::vector<ClipboardItem>{ClipboardItem{
                                           {MemoryClipboardStore::representation("text/plain", "users copy")}}};
    }

    asio::io_context io;
    VirtualVeskaClock clock;
    FakeAccessibilityLayer accessibility;
    FakePasteKeystroke keystroke;
    FakeFrontmostApplicationProbe frontmost;
    std::shared_ptr<FakeField> field;
    MemoryClipboardStore* clipboard = nullptr;
    bool fetched = true;
    std::vector<ClipboardRestoreOutcome> restores;
    std::unique_ptr<TextInserter> inserter;
    std::optional<InsertOutcome> outcome;
};

TEST_F(TextInserterTest, AVerifiedSetNeedsNoWait) {
    EXPECT_EQ(insert(" world"), InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(field->text, "hello world");
    EXPECT_EQ(inserter->lastAXAttempt(), "set:0");
    EXPECT_EQ(keystroke.posted, 0);
}

TEST_F(TextInserterTest, RefusalsWriteAndTypeNothing) {
    accessibility.focused = nullptr;
    EXPECT_EQ(insert("x"), InsertOutcome::refused(Reason::noFocus));
    accessibility.focused = field;
    field->subrole = "AXSecureTextField";
    EXPECT_EQ(insert("x"), InsertOutcome::refused(Reason::secure));
    field->subrole.reset();
    accessibility.secureInput = true;
    EXPECT_EQ(insert("x"), InsertOutcome::refused(Reason::secure));
    std::optional<InsertOutcome> blind;
    Task::spawn(io.get_executor(), pasteInto(*inserter, "x", 4242, blind));
    settle();
    EXPECT_EQ(blind, InsertOutcome::refused(Reason::secure));
    accessibility.secureInput = false;
    keystroke.allowed = false;
    EXPECT_EQ(insert("x", true), InsertOutcome::refused(Reason::noPostAccess));
    EXPECT_EQ(field->text, "hello");
    EXPECT_EQ(keystroke.posted, 0);
    EXPECT_TRUE(holdsUsersCopy());
    EXPECT_EQ(inserter->lastAXAttempt(), "skipped");
}

// Text that is not UTF-8 ends the process inside the desktop's bus library if it gets that far: every door of
// the inserter refuses it before the accessibility layer, the clipboard or the keystroke sees it.
TEST_F(TextInserterTest, TextThatIsNotUtf8IsRefusedAtEveryDoor) {
    const std::string invalid[] = {
        std::string("caf\xC3", 4),                // cut inside a two-byte sequence
        std::string("\x80 starts mid-sequence"),  // a continuation byte alone
        std::string("\xC0\xAF"),                  // an overlong slash
        std::string("\xED\xA0\x80"),              // a UTF-16 surrogate written out
        std::string("\xF4\x90\x80\x80"),          // past U+10FFFF
        std::string("ok\xFFok"),                  // a byte that never occurs
    };
    for (const std::string& text : invalid) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(insert(text), InsertOutcome::refused(Reason::invalidText));
        EXPECT_EQ(insert(text, true), InsertOutcome::refused(Reason::invalidText));
        std::optional<InsertOutcome> blind;
        Task::spawn(io.get_executor(), pasteInto(*inserter, text, 4242, blind));
        settle();
        EXPECT_EQ(blind, InsertOutcome::refused(Reason::invalidText));
    }
    EXPECT_EQ(InsertOutcome::refused(Reason::invalidText).reason(), "invalid-text");
    EXPECT_EQ(field->text, "hello");
    EXPECT_EQ(accessibility.setsCalled, 0);
    EXPECT_EQ(keystroke.posted, 0);
    EXPECT_TRUE(holdsUsersCopy());
    // Text beyond ASCII that is well formed passes the door.
    EXPECT_EQ(insert(" \xC3\xBC\xF0\x9F\x98\x80"), InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(field->text, "hello \xC3\xBC\xF0\x9F\x98\x80");
}

TEST_F(TextInserterTest, PasteOnlyAndUnsettableFieldsArePasted) {
    EXPECT_EQ(insert("a", true), InsertOutcome::paste());
    EXPECT_EQ(inserter->lastAXAttempt(), "skipped");
    field->settable = false;
    EXPECT_EQ(insert("b", false, false), InsertOutcome::paste());
    EXPECT_EQ(inserter->lastAXAttempt(), "unsettable");
    EXPECT_EQ(keystroke.posted, 2);
    EXPECT_EQ(inserter->pastesPosted(), 2);
    EXPECT_EQ(accessibility.setsCalled, 0);
}

TEST_F(TextInserterTest, FocusInAnotherProcessIsRefusedAsMoved) {
    frontmost.current->pid = 777;
    EXPECT_EQ(insert("a", true), InsertOutcome::refused(Reason::focusMoved));
    field->pid.reset();
    frontmost.current->pid = 4242;
    EXPECT_EQ(insert("a", true), InsertOutcome::refused(Reason::focusMoved));
    std::optional<InsertOutcome> blind;
    Task::spawn(io.get_executor(), pasteInto(*inserter, "a", 777, blind));
    settle();
    EXPECT_EQ(blind, InsertOutcome::refused(Reason::focusMoved));
    EXPECT_EQ(inserter->focusMovedCount(), 3);
    EXPECT_EQ(keystroke.posted, 0);
}

TEST_F(TextInserterTest, UnreadableProbesEndUnverifiableWithoutAPaste) {
    field->readable = false;
    auto& result = insert("abc", false, true);
    EXPECT_FALSE(result.has_value());
    advanceMs(120);
    EXPECT_EQ(result, InsertOutcome::ax(AXInsertVerdict::unverifiable));
    EXPECT_EQ(inserter->unverifiedCount(), 1);
    EXPECT_EQ(keystroke.posted, 0);
}

TEST_F(TextInserterTest, ASetThatDidNotLandIsPastedOnlyWithTheFallback) {
    field->setLands = false;
    auto& without = insert("abc", false, false);
    advanceMs(120);
    EXPECT_EQ(without, InsertOutcome::ax(AXInsertVerdict::unverifiable));
    EXPECT_EQ(inserter->unverifiedCount(), 1);
    auto& with = insert("abc", false, true);
    advanceMs(120);
    EXPECT_EQ(with, InsertOutcome::paste());
    EXPECT_EQ(keystroke.posted, 1);
}

// A set that reports an error but lands anyway must not be pasted on top: the text would appear twice.
TEST_F(TextInserterTest, AnErroringSetThatLandedIsNotPastedAgain) {
    field->setError = AccessibilityError::callFailed;
    EXPECT_EQ(insert("abc", false, true), InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(field->text, "helloabc");
    EXPECT_EQ(keystroke.posted, 0);
    EXPECT_EQ(inserter->lastAXAttempt(), "set:-2");

    // It lands only after the verification delay: still no paste, and the late confirmation shows.
    field->landsAfterProbes = 1;
    auto& late = insert("de", false, true);
    EXPECT_FALSE(late.has_value());
    advanceMs(120);
    EXPECT_EQ(late, InsertOutcome::ax(AXInsertVerdict::verified));
    EXPECT_EQ(inserter->lastAXAttempt(), "set:-2-late");
    EXPECT_EQ(field->text, "helloabcde");
    EXPECT_EQ(keystroke.posted, 0);

    // It never lands: without the fallback it stays unconfirmed, with it the text is pasted.
    field->setLands = false;
    auto& unconfirmed = insert("fg", false, false);
    advanceMs(120);
    EXPECT_EQ(unconfirmed, InsertOutcome::ax(AXInsertVerdict::unverifiable));
    EXPECT_TRUE(inserter->lastSetUnconfirmed());
    auto& pasted = insert("fg", false, true);
    advanceMs(120);
    EXPECT_EQ(pasted, InsertOutcome::paste());
    EXPECT_EQ(inserter->lastAXAttempt(), "set:-2");
    EXPECT_EQ(keystroke.posted, 1);
}

// A field with a length limit takes part of the text: not inserted, and nothing pasted after what it kept, with or
// without the paste fallback, whether the set reported success or an error.
TEST_F(TextInserterTest, AFieldThatKeptLessIsNotInsertedAndGetsNoPaste) {
    struct Case {
        const char* name;
        std::int32_t setError;
        bool pasteIfUnconfirmed;
    };
    const Case cases[] = {{"set ok", 0, false},
                          {"set ok, fallback on", 0, true},
                          {"set erred", AccessibilityError::callFailed, false},
                          {"set erred, fallback on", AccessibilityError::callFailed, true}};
    for (const Case& c : cases) {
        field->text = "hello";
        field->caret = 5;
        field->setError = c.setError;
        field->maxLength = 8;
        auto& result = insert(" wonderful", false, c.pasteIfUnconfirmed);
        advanceMs(120);
        EXPECT_EQ(result, InsertOutcome::ax(AXInsertVerdict::keptLess)) << c.name;
        EXPECT_FALSE(result && result->inserted()) << c.name;
        EXPECT_EQ(field->text, "hello wo") << c.name;
        EXPECT_EQ(inserter->lastAXAttempt(), "set:" + std::to_string(c.setError) + " kept=3") << c.name;
    }
    EXPECT_EQ(keystroke.posted, 0);
    EXPECT_TRUE(holdsUsersCopy());
    EXPECT_EQ(inserter->unverifiedCount(), 0);
}

// A keystroke the layout cannot make is a refusal, not a paste: the user's clipboard is back at once.
TEST_F(TextInserterTest, AKeystrokeThatCannotBeMadeIsRefusedAndTheClipboardIsBack) {
    keystroke.makeable = false;
    EXPECT_EQ(insert("abc", true), InsertOutcome::refused(Reason::keystrokeFailed));
    EXPECT_TRUE(holdsUsersCopy());
    ASSERT_EQ(restores.size(), 1U);
    EXPECT_EQ(restores[0].kind, ClipboardRestoreOutcome::Kind::restored);
    EXPECT_EQ(inserter->pastesPosted(), 0);
    std::optional<InsertOutcome> blind;
    Task::spawn(io.get_executor(), pasteInto(*inserter, "abc", 4242, blind));
    settle();
    EXPECT_EQ(blind, InsertOutcome::refused(Reason::keystrokeFailed));
    EXPECT_TRUE(holdsUsersCopy());
    advanceMs(1000);
    EXPECT_EQ(clipboard->restoreCount(), 2);
}

// The keystroke hears once per latest paste that it is over (a key bound for it is unbound then), never while a
// newer paste's key may still be on its way.
TEST_F(TextInserterTest, TheLatestPasteSettlesTheKeystrokeWhenItsRestoreRuns) {
    fetched = false;
    insert("one", true);
    advanceMs(500);
    insert("two", true);
    advanceMs(600);
    EXPECT_EQ(keystroke.settled, 0);
    advanceMs(900);
    EXPECT_EQ(keystroke.settled, 0);
    fetched = true;
    advanceMs(50);
    EXPECT_EQ(keystroke.settled, 1);
    insert("three", true);
    inserter->restoreClipboardNow();
    EXPECT_EQ(keystroke.settled, 2);
}

TEST_F(TextInserterTest, PasteRestoresTheUsersClipboardASecondLater) {
    insert("one", true);
    EXPECT_FALSE(holdsUsersCopy());
    advanceMs(500);
    insert("two", true);
    advanceMs(999);
    EXPECT_FALSE(holdsUsersCopy());
    EXPECT_TRUE(restores.empty());
    advanceMs(1);
    EXPECT_TRUE(holdsUsersCopy());
    ASSERT_EQ(restores.size(), 1U);
    EXPECT_EQ(restores[0].kind, ClipboardRestoreOutcome::Kind::restored);
    EXPECT_EQ(clipboard->restoreCount(), 1);
}

// On X11 the target fetches the pasted text from us when it pastes; restoring before that would paste the user's
// previous content instead, possibly a password.
TEST_F(TextInserterTest, RestoreWaitsForTheTargetToFetchTheText) {
    fetched = false;
    insert("one", true);
    advanceMs(1000);
    EXPECT_FALSE(holdsUsersCopy());
    advanceMs(400);
    fetched = true;
    advanceMs(50);
    EXPECT_TRUE(holdsUsersCopy());

    // A target that never fetches: restored once the grace has passed.
    fetched = false;
    insert("two", true);
    advanceMs(1000 + 4950);
    EXPECT_FALSE(holdsUsersCopy());
    advanceMs(50);
    EXPECT_TRUE(holdsUsersCopy());
}

TEST_F(TextInserterTest, RestoreNowAtQuitAndNothingOverAForeignCopy) {
    insert("one", true);
    inserter->restoreClipboardNow();
    EXPECT_TRUE(holdsUsersCopy());
    advanceMs(1000);
    EXPECT_EQ(clipboard->restoreCount(), 1);

    insert("two", true);
    clipboard->userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", "newer")}}});
    advanceMs(1000);
    EXPECT_EQ(clipboard->content(),
              std::vector<ClipboardItem>{ClipboardItem{{MemoryClipboardStore::representation("text/plain", "newer")}}});
}

struct TerminalChordCase {
    PasteChord chord;
    // Whether the terminal pastes the primary selection (xterm), which must then hold the text too.
    bool onPrimary;
};

// A terminal's paste counts only once the terminal fetched the text (its screen is not read back as a field's
// text), and the user's clipboard and primary selection both come back; only Shift+Insert takes the primary one.
TEST_F(TextInserterTest, ATerminalPasteCountsOnceFetchedAndPutsBothSelectionsBack) {
    const TerminalChordCase cases[] = {{PasteChord::controlShiftV, false}, {PasteChord::shiftInsert, true}};
    const std::vector<ClipboardItem> usersSelection{
        ClipboardItem{{MemoryClipboardStore::representation("text/plain", "users selection")}}};
    for (const TerminalChordCase& row : cases) {
        SCOPED_TRACE(std::string(rawValue(row.chord)));
        MemoryClipboardStore& primary = clipboard->primary();
        primary.userCopies(usersSelection);
        fetched = false;
        EXPECT_EQ(pasteToTerminal("ls -l", row.chord), std::nullopt);
        ASSERT_FALSE(keystroke.chords.empty());
        EXPECT_EQ(keystroke.chords.back(), row.chord);
        EXPECT_TRUE(holdsText(*clipboard, "ls -l"));
        EXPECT_EQ(holdsText(primary, "ls -l"), row.onPrimary);
        advanceMs(300);
        EXPECT_EQ(outcome, std::nullopt);
        fetched = true;
        advanceMs(50);
        EXPECT_EQ(outcome, InsertOutcome::paste());
        advanceMs(1000);
        EXPECT_TRUE(holdsUsersCopy());
        EXPECT_EQ(primary.content(), usersSelection);
    }
    EXPECT_EQ(std::count(keystroke.chords.begin(), keystroke.chords.end(), PasteChord::controlV), 0);
}

// A terminal that never asks for the text pasted nothing: the outcome says so once the restore gave up on it, and
// the text stays with the user.
TEST_F(TextInserterTest, ATerminalThatNeverFetchesLeavesTheTextToTheBubble) {
    fetched = false;
    pasteToTerminal("make", PasteChord::shiftInsert);
    advanceMs(1000 + 4950);
    EXPECT_EQ(outcome, std::nullopt);
    advanceMs(50);
    EXPECT_EQ(outcome, InsertOutcome::refused(Reason::notFetched));
    EXPECT_FALSE(outcome->inserted());
    EXPECT_EQ(outcome->reason(), "not-fetched");
    EXPECT_TRUE(holdsUsersCopy());
    EXPECT_TRUE(clipboard->primary().content().empty());
}

// Refusals type nothing and leave both selections alone: a moved front, a secure focus, no post access, and
// Shift+Insert where no primary selection can be written (the terminal would paste the user's own selection).
TEST_F(TextInserterTest, TerminalPasteRefusalsTypeNothing) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        PasteChord chord;
        Reason reason;
    };
    const Row rows[] = {
        {"front moved", [this] { frontmost.current->pid = 5151; }, PasteChord::controlShiftV, Reason::focusMoved},
        {"secure", [this] { accessibility.secureInput = true; }, PasteChord::controlShiftV, Reason::secure},
        {"secure field", [this] { field->subrole = "AXSecureTextField"; }, PasteChord::shiftInsert, Reason::secure},
        {"no post access", [this] { keystroke.allowed = false; }, PasteChord::shiftInsert, Reason::noPostAccess},
        {"no primary selection",
         [this] {
             auto store = std::make_unique<MemoryClipboardStore>();
             store->offersPrimary = false;
             clipboard = store.get();
             clipboard->userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", "users copy")}}});
             inserter = std::make_unique<TextInserter>(TextInserter::Dependencies{accessibility,
                                                                                  keystroke,
                                                                                  frontmost,
                                                                                  clock,
                                                                                  io.get_executor(),
                                                                                  std::move(store),
                                                                                  [this] { return fetched; },
                                                                                  {}});
         },
         PasteChord::shiftInsert, Reason::keystrokeFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        const auto before = clipboard->restoreCount();
        EXPECT_EQ(pasteToTerminal("rm -rf build", row.chord), InsertOutcome::refused(row.reason));
        EXPECT_EQ(keystroke.posted, 0);
        EXPECT_TRUE(holdsUsersCopy());
        EXPECT_EQ(clipboard->restoreCount(), before);
        frontmost.current->pid = 4242;
        accessibility.secureInput = false;
        field->subrole.reset();
        keystroke.allowed = true;
    }
}

}  // namespace
}  // namespace veska
