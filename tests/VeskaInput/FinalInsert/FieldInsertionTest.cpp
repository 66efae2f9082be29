#include "VeskaInput/FinalInsert/FieldInsertion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaTesting/FakeAccessibilityLayer.h"
#include "VeskaTesting/FakeFrontmostApplicationProbe.h"
#include "VeskaTesting/FakePasteKeystroke.h"
#include "VeskaTesting/MemoryClipboardStore.h"

namespace veska {
namespace field_insertion_test_detail {

using testkit::FakeAccessibilityLayer;
using testkit::FakeField;
using testkit::FakePasteKeystroke;
using testkit::MemoryClipboardStore;

// Which threads each dependency of the insertion was called on, by the dependency's name.
class ThreadRecord {
public:
    void note(const std::string& what) {
        std::lock_guard lock(mutex_);
        threads_[what].insert(std::this_thread::get_id());
    }
    void clear() {
        std::lock_guard lock(mutex_);
        threads_.clear();
    }
    std::map<std::string, std::set<std::thread::id>> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::thread::id>> threads_;
};

// The fake layer, noting the thread of every call. The combined set is the base's: it runs the calls below in
// turn, so each of them is noted too.
class ThreadNotingLayer final : public AccessibilityLayer {
public:
    ThreadNotingLayer(FakeAccessibilityLayer& inner, ThreadRecord& record) : inner_(inner), record_(record) {}

    bool secureInputEnabled() override {
        record_.note("accessibility");
        return inner_.secureInputEnabled();
    }
    Awaitable<std::optional<AccessibleElementRef>> focusedElement() override {
        record_.note("accessibility");
        co_return co_await inner_.focusedElement();
    }
    Awaitable<FocusSnapshot> snapshot() override {
        record_.note("accessibility");
        co_return co_await inner_.snapshot();
    }
    Awaitable<WebTreeFacts> webTree() override {
        record_.note("accessibility");
        co_return co_await inner_.webTree();
    }
    Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) override {
        record_.note("accessibility");
        co_return co_await inner_.subrole(std::move(element));
    }
    Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) override {
        record_.note("accessibility");
        co_return co_await inner_.isSelectedTextSettable(std::move(element));
    }
    Awaitable<AXTextProbe> probe(AccessibleElementRef element) override {
        record_.note("accessibility");
        co_return co_await inner_.probe(std::move(element));
    }
    Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) override {
        record_.note("accessibility");
        co_return co_await inner_.setSelectedText(std::move(element), std::move(text));
    }
    Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) override {
        record_.note("accessibility");
        co_return co_await inner_.processId(std::move(element));
    }
    Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) override {
        record_.note("accessibility");
        co_return co_await inner_.requestTree(pid, std::move(attribute));
    }

private:
    FakeAccessibilityLayer& inner_;
    ThreadRecord& record_;
};

class ThreadNotingFrontmost final : public FrontmostApplicationProbe {
public:
    explicit ThreadNotingFrontmost(ThreadRecord& record) : record_(record) {}
    std::optional<FrontmostApplication> frontmostApplication() override {
        record_.note("frontmost");
        return current;
    }
    std::optional<FrontmostApplication> current;

private:
    ThreadRecord& record_;
};

class ThreadNotingKeystroke final : public PasteKeystroke {
public:
    explicit ThreadNotingKeystroke(ThreadRecord& record) : record_(record) {}
    bool canPost() override {
        record_.note("keystroke");
        return inner.canPost();
    }
    bool postPaste(PasteChord chord) override {
        record_.note("keystroke");
        return inner.postPaste(chord);
    }
    void pasteSettled() override {
        record_.note("keystroke");
        inner.pasteSettled();
    }
    FakePasteKeystroke inner;

private:
    ThreadRecord& record_;
};

// The primary selection beside the noting clipboard: the noting clipboard's own store's, noted as "primary".
class ThreadNotingPrimary final : public ClipboardStore {
public:
    ThreadNotingPrimary(ThreadRecord& record, MemoryClipboardStore& inner) : record_(record), inner_(inner) {}
    std::int64_t changeCount() const override {
        record_.note("primary");
        return inner_.changeCount();
    }
    ClipboardSnapshot snapshot() override {
        record_.note("primary");
        return inner_.snapshot();
    }
    void writeTransient(std::string_view text) override {
        record_.note("primary");
        inner_.writeTransient(text);
    }
    void restore(const std::vector<ClipboardItem>& items) override {
        record_.note("primary");
        inner_.restore(items);
    }

private:
    ThreadRecord& record_;
    MemoryClipboardStore& inner_;
};

class ThreadNotingClipboard final : public ClipboardStore {
public:
    explicit ThreadNotingClipboard(ThreadRecord& record) : record_(record) {}
    std::int64_t changeCount() const override {
        record_.note("clipboard");
        return inner.changeCount();
    }
    ClipboardSnapshot snapshot() override {
        record_.note("clipboard");
        return inner.snapshot();
    }
    void writeTransient(std::string_view text) override {
        record_.note("clipboard");
        inner.writeTransient(text);
    }
    void restore(const std::vector<ClipboardItem>& items) override {
        record_.note("clipboard");
        inner.restore(items);
    }
    std::unique_ptr<ClipboardStore> primarySelection() override {
        return std::make_unique<ThreadNotingPrimary>(record_, inner.primary());
    }
    MemoryClipboardStore inner;

private:
    ThreadRecord& record_;
};

Awaitable<void> runFieldInsertion(FieldInsertion& insertion, FieldInsertion::Request request, ThreadRecord& record,
                                  std::vector<FieldInsertion::Result>& heard) {
    FieldInsertion::Result result = co_await insertion.run(std::move(request));
    record.note("caller resumed");
    heard.push_back(std::move(result));
}

Awaitable<void> hearStartedInsertion(FieldInsertion::Started started, ThreadRecord& record,
                                     std::vector<FieldInsertion::Result>& heard) {
    FieldInsertion::Result result = co_await started.result();
    record.note("caller resumed");
    heard.push_back(std::move(result));
}

// The caller's thread (this one, running `io`) and the accessibility thread (a thread of its own running
// `accessibilityIo`), with every dependency noting where it was called.
class FieldInsertionThreadTest : public ::testing::Test {
protected:
    FieldInsertionThreadTest() : accessibilityThread_([this] { accessibilityIo.run(); }) {
        field = std::make_shared<FakeField>();
        field->text = "hello";
        field->caret = 5;
        fake.focused = field;
        frontmost.current = FrontmostApplication{4242, "gedit", "Gedit", "/usr/bin/gedit"};
        auto store = std::make_unique<ThreadNotingClipboard>(record);
        clipboard = store.get();
        insertion = std::make_unique<FieldInsertion>(FieldInsertion::Dependencies{layer,
                                                                                  keystroke,
                                                                                  frontmost,
                                                                                  clock,
                                                                                  para,
                                                                                  accessibilityIo.get_executor(),
                                                                                  io.get_executor(),
                                                                                  std::move(store),
                                                                                  [] { return true; },
                                                                                  {},
                                                                                  1});
    }
    ~FieldInsertionThreadTest() override {
        work_.reset();
        accessibilityThread_.join();
    }

    // One final, started from this thread as the coordinator does (start(), then its result awaited here) or
    // run as one awaited call, until its result is heard.
    enum class Entry { start, run };
    const FieldInsertion::Result& insert(const std::string& text, Entry entry) {
        para.takeStarted();
        para.final(false);
        FieldInsertion::Request request{text, {}, TakeOrigin::shortcut, 4242, [] { return true; }};
        if (entry == Entry::start) {
            Task::spawn(io.get_executor(), hearStartedInsertion(insertion->start(std::move(request)), record, heard));
        } else {
            Task::spawn(io.get_executor(), runFieldInsertion(*insertion, std::move(request), record, heard));
        }
        // The wait for the result counts as the caller's outstanding work: run_one() blocks until it comes.
        while (heard.empty()) {
            if (io.run_one() == 0) {
                io.restart();
            }
        }
        return heard.front();
    }

    std::thread::id accessibilityThreadId() const { return accessibilityThread_.get_id(); }

    asio::io_context io;
    asio::io_context accessibilityIo;
    SystemVeskaClock clock;
    ThreadRecord record;
    FakeAccessibilityLayer fake;
    ThreadNotingLayer layer{fake, record};
    ThreadNotingFrontmost frontmost{record};
    ThreadNotingKeystroke keystroke{record};
    ParaPicker para{clock};
    std::shared_ptr<FakeField> field;
    ThreadNotingClipboard* clipboard = nullptr;
    std::unique_ptr<FieldInsertion> insertion;
    std::vector<FieldInsertion::Result> heard;

private:
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(accessibilityIo);
    std::thread accessibilityThread_;
};

}  // namespace field_insertion_test_detail

using field_insertion_test_detail::FieldInsertionThreadTest;

// Every accessibility call and every front-application query of an insertion runs on the accessibility thread,
// whatever its route; a paste's clipboard and keystroke run on the caller's, which alone hears the one result,
// with the run's log lines.
TEST_F(FieldInsertionThreadTest, RunsOnTheAccessibilityThreadAndTheCallerHearsOneOutcome) {
    using Entry = FieldInsertionThreadTest::Entry;
    struct Case {
        const char* name;
        bool settable;
        std::optional<std::string> subrole;
        std::optional<InsertOutcome> outcome;
        const char* routeLine;
        bool pasted;
        Entry entry;
    };
    const Case cases[] = {
        {"set", true, std::nullopt, InsertOutcome::ax(AXInsertVerdict::verified),
         "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)", false,
         Entry::start},
        {"set, one awaited call", true, std::nullopt, InsertOutcome::ax(AXInsertVerdict::verified),
         "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)", false,
         Entry::run},
        // A field whose text cannot be set is the inserter's to paste into.
        {"paste", false, std::nullopt, InsertOutcome::paste(),
         "final \xE2\x86\x92 insert (editable=true secure=false sameApp=true blind=not-bubble-route)", true,
         Entry::start},
        {"bubble", true, std::string("AXSecureTextField"), std::nullopt,
         "final \xE2\x86\x92 bubble (editable=true secure=true sameApp=true blind=secure)", false, Entry::start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->settable = c.settable;
        field->subrole = c.subrole;
        heard.clear();
        record.clear();
        const int postedBefore = keystroke.inner.posted;

        const FieldInsertion::Result& result = insert("dictated", c.entry);

        EXPECT_EQ(result.insertion.outcome, c.outcome);
        ASSERT_FALSE(result.log.empty());
        EXPECT_EQ(result.log.front(), c.routeLine);
        if (c.outcome) {
            EXPECT_EQ(result.log.back().rfind("insert \xE2\x86\x92 " + std::string(c.outcome->reason()), 0), 0U)
                << result.log.back();
        }
        EXPECT_EQ(keystroke.inner.posted - postedBefore, c.pasted ? 1 : 0);
        // Nothing else arrives for the caller: the run's one result was all.
        io.restart();
        io.poll();
        EXPECT_EQ(heard.size(), 1U);

        const auto threads = record.threads();
        const std::set<std::thread::id> accessibilityOnly{accessibilityThreadId()};
        const std::set<std::thread::id> callerOnly{std::this_thread::get_id()};
        ASSERT_TRUE(threads.count("accessibility"));
        EXPECT_EQ(threads.at("accessibility"), accessibilityOnly);
        ASSERT_TRUE(threads.count("frontmost"));
        EXPECT_EQ(threads.at("frontmost"), accessibilityOnly);
        EXPECT_EQ(threads.at("caller resumed"), callerOnly);
        EXPECT_EQ(threads.count("keystroke") > 0, c.pasted);
        EXPECT_EQ(threads.count("clipboard") > 0, c.pasted);
        if (c.pasted) {
            EXPECT_EQ(threads.at("keystroke"), callerOnly);
            EXPECT_EQ(threads.at("clipboard"), callerOnly);
            EXPECT_EQ(clipboard->inner.content().size(), 1U);
            EXPECT_EQ(keystroke.inner.chords.back(), PasteChord::controlV);
        }
    }
}

// A terminal takes Ctrl+V as a control character: known by its focus's role or, without one on the bus, by its
// window's class, it gets its own chord and no accessibility set (even where its focus reads as settable), with
// the clipboard and keystroke on the caller's thread; a secure prompt in it keeps the text in the bubble.
TEST_F(FieldInsertionThreadTest, ATerminalGetsItsOwnPasteChord) {
    using Entry = FieldInsertionThreadTest::Entry;
    struct Case {
        const char* name;
        bool focused;
        std::optional<std::string> subrole;
        bool settable;
        FrontmostApplication front;
        std::optional<PasteChord> chord;
        const char* routeLine;
    };
    const FrontmostApplication sakura{4242, "sakura", "Sakura", "/usr/bin/sakura"};
    const Case cases[] = {
        {"accessible terminal", true, std::nullopt, false, sakura, PasteChord::controlShiftV,
         "final \xE2\x86\x92 terminal paste (keys=ctrl+shift+v role=terminal sameApp=true)"},
        {"terminal focus that reads as settable", true, std::nullopt, true,
         FrontmostApplication{4242, "gnome-terminal-server", "Gnome-terminal", "/usr/libexec/gnome-terminal-server"},
         PasteChord::controlShiftV, "final \xE2\x86\x92 terminal paste (keys=ctrl+shift+v role=terminal sameApp=true)"},
        {"xterm, nothing on the bus", false, std::nullopt, false,
         FrontmostApplication{4242, "xterm", "XTerm", "/usr/bin/xterm"}, PasteChord::shiftInsert,
         "final \xE2\x86\x92 terminal paste (keys=shift+insert role=- sameApp=false)"},
        {"password prompt", true, std::string("AXSecureTextField"), false, sakura, std::nullopt,
         "final \xE2\x86\x92 bubble (editable=false secure=true sameApp=true blind=secure)"},
        // The bus still names a terminal's focus in another process while an editor is in front.
        {"terminal focus left behind", true, std::nullopt, false,
         FrontmostApplication{5151, "gedit", "Gedit", "/usr/bin/gedit"}, std::nullopt, nullptr},
    };
    field->role = "terminal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.focused = c.focused ? field : nullptr;
        field->subrole = c.subrole;
        field->settable = c.settable;
        frontmost.current = c.front;
        heard.clear();
        record.clear();
        const std::size_t chordsBefore = keystroke.inner.chords.size();

        const FieldInsertion::Result& result = insert("dictated", Entry::start);

        EXPECT_EQ(result.insertion.terminal, c.chord);
        ASSERT_FALSE(result.log.empty());
        if (c.routeLine != nullptr) {
            EXPECT_EQ(result.log.front(), c.routeLine);
        }
        EXPECT_EQ(field->text, "hello");
        const std::vector<PasteChord> chords(keystroke.inner.chords.begin() + static_cast<std::ptrdiff_t>(chordsBefore),
                                             keystroke.inner.chords.end());
        if (!c.chord) {
            EXPECT_EQ(result.insertion.outcome, std::nullopt);
            EXPECT_TRUE(chords.empty());
            continue;
        }
        EXPECT_EQ(result.insertion.route, FinalRoute::insert);
        EXPECT_EQ(result.insertion.outcome, InsertOutcome::paste());
        EXPECT_EQ(chords, std::vector<PasteChord>{*c.chord});
        EXPECT_EQ(result.log.back().rfind("insert \xE2\x86\x92 paste ax=skipped (app=" + c.front.applicationId, 0), 0U)
            << result.log.back();
        const auto threads = record.threads();
        const std::set<std::thread::id> callerOnly{std::this_thread::get_id()};
        EXPECT_EQ(threads.at("keystroke"), callerOnly);
        EXPECT_EQ(threads.at("clipboard"), callerOnly);
        // Only xterm's chord pastes the primary selection.
        EXPECT_EQ(threads.count("primary") > 0, c.chord == PasteChord::shiftInsert);
        if (c.chord == PasteChord::shiftInsert) {
            EXPECT_EQ(threads.at("primary"), callerOnly);
            EXPECT_FALSE(clipboard->inner.primary().content().empty());
        }
    }
}

// A paste decided on the accessibility thread keeps the refusals of a paste on the caller's: no keystroke
// access, or a focus that moved to another process, types and writes nothing.
TEST_F(FieldInsertionThreadTest, AHoppedPasteKeepsItsRefusals) {
    using Entry = FieldInsertionThreadTest::Entry;
    struct Case {
        const char* name;
        bool allowed;
        std::int32_t frontPid;
        InsertOutcome::RefusedReason reason;
    };
    const Case cases[] = {
        {"no post access", false, 4242, InsertOutcome::RefusedReason::noPostAccess},
        {"focus moved", true, 777, InsertOutcome::RefusedReason::focusMoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->settable = false;
        keystroke.inner.allowed = c.allowed;
        heard.clear();
        const int postedBefore = keystroke.inner.posted;
        // The take started in the field's process; the front application is read when the paste is decided.
        frontmost.current = FrontmostApplication{c.frontPid, "other", "Other", "/usr/bin/other"};
        const FieldInsertion::Result& result = insert("dictated", Entry::start);
        EXPECT_EQ(result.insertion.outcome, InsertOutcome::refused(c.reason));
        EXPECT_EQ(keystroke.inner.posted, postedBefore);
        EXPECT_EQ(clipboard->inner.snapshotCount(), 0);
    }
}

// Closing ends a run that waits for its paragraphs at once (the wait is cancelled; the caller hears an empty
// result, the field is left alone) and refuses later runs, which end at once without a call to the layer: once
// close() returned the owner may destroy the insertion and what it borrows.
TEST_F(FieldInsertionThreadTest, CloseEndsARunInItsParagraphWaitAndRefusesLaterOnes) {
    // A text area waits for the paragraphs of a final that awaits them.
    field->role = "AXTextArea";
    para.takeStarted();
    para.final(true);
    std::atomic<bool> waiting = false;
    FieldInsertion::Request request{"dictated", {}, TakeOrigin::shortcut, 4242, [&waiting] {
                                        waiting = true;
                                        waiting.notify_all();
                                        return true;
                                    }};
    Task::spawn(io.get_executor(), hearStartedInsertion(insertion->start(std::move(request)), record, heard));
    // Not by running `io`: its run_one() would block until the result came, after the wait.
    waiting.wait(false);
    bool closed = false;
    auto close = [](FieldInsertion* closing, bool* done) -> Awaitable<void> {
        co_await closing->close();
        *done = true;
    };
    Task::spawn(io.get_executor(), close(insertion.get(), &closed));
    while (!closed || heard.empty()) {
        if (io.run_one() == 0) {
            io.restart();
        }
    }
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard.front().insertion.outcome, std::nullopt);
    EXPECT_EQ(field->text, "hello");

    record.clear();
    heard.clear();
    FieldInsertion::Request later{"later", {}, TakeOrigin::shortcut, 4242, {}};
    Task::spawn(io.get_executor(), hearStartedInsertion(insertion->start(std::move(later)), record, heard));
    while (heard.empty()) {
        if (io.run_one() == 0) {
            io.restart();
        }
    }
    EXPECT_EQ(heard.front().insertion.outcome, std::nullopt);
    EXPECT_EQ(record.threads().count("accessibility"), 0U);
    EXPECT_EQ(field->text, "hello");
}

}  // namespace veska
