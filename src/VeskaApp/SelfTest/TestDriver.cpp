/*
 * Drives the running shell through one scripted dictation and ends the process with a status: 0
 * for success, 2 for a failed take, 3 for the time limit, 4 for a failed check. start() clicks the
 * microphone and observe() follows the take's changes; a completed take leads through
 * checkBubble() to the copy or the insertion check, and both finish in checkHidden(), which also
 * checks the dictation log. Steps are chained through after(), and finished_ keeps late ones from
 * acting once end() has run. A separate mode fills the store with samples and only renders
 * windows.
 */
#include "VeskaApp/SelfTest/TestDriver.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <variant>

#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUiModel/Bubble/BubbleButton.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"

namespace veska {

namespace testdriver_detail {

// Joins several lambdas into one object whose call operators overload each other, so std::visit
// picks the one for the held type. With no catch-all among them, a new state without a lambda
// fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Whole tenths, rounded half up, written without the process locale (Qt sets it).
std::string tenths(double seconds) {
    // Negative times count as 0. For 1.25 s, 12.5 rounds to 13, and the quotient 1 and remainder 3
    // give "1.3".
    const long long value = std::llround(std::max(0.0, seconds) * 10.0);
    std::string text = std::to_string(value / 10);
    text += '.';
    text += static_cast<char>('0' + value % 10);
    return text;
}

// Both the line logged on success and the mark by which checkHidden() tells a copy from an
// insertion when it words a failure.
constexpr const char* kCopiedHidden = "COPIED_HIDE_OK";

}  // namespace testdriver_detail

// The shell is held by reference and used again in the destructor, so it must outlive the driver.
// Until the microphone click resets started_, log times count from here.
TestDriver::TestDriver(TestDriverShell& shell, TestMode mode)
    : shell_(shell), mode_(std::move(mode)), started_(shell.clock().nowNanoseconds()) {
    if (mode_.snapshotDirectory) {
        std::error_code ignored;
        std::filesystem::create_directories(*mode_.snapshotDirectory, ignored);
    }
}

TestDriver::~TestDriver() {
    *alive_ = false;
    // The observer holds a pointer to this driver, so the shell must not keep it.
    shell_.setTakeObserver({});
}

std::string TestDriver::name(const TakeState& state) {
    using S = TakeState;
    return std::visit(
        testdriver_detail::Overloaded{
            [](const S::Idle&) -> std::string { return "idle"; },
            [](const S::Connecting&) -> std::string { return "connecting"; },
            [](const S::Queued& queued) -> std::string { return "queued(" + std::to_string(queued.position) + ")"; },
            [](const S::Recording&) -> std::string { return "recording"; },
            [](const S::Stopping&) -> std::string { return "stopping"; },
            [](const S::QueuedStopping&) -> std::string { return "queuedStopping"; },
            [](const S::RetryingBusy&) -> std::string { return "retryingBusy"; },
            [](const S::RetryingUnavailable&) -> std::string { return "retryingUnavailable"; },
            [](const S::RetryingOffline&) -> std::string { return "retryingOffline"; },
            [](const S::Waiting&) -> std::string { return "waiting"; },
            [](const S::Failed&) -> std::string { return "failed"; },
            [](const S::Done&) -> std::string { return "done"; },
        },
        state.value());
}

std::string TestDriver::line(std::chrono::nanoseconds sinceStart, const std::string& message) {
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    return "test +" + testdriver_detail::tenths(seconds) + "s " + message;
}

std::string TestDriver::seconds(std::chrono::nanoseconds elapsed) const {
    return testdriver_detail::tenths(std::chrono::duration<double>(elapsed).count());
}

std::chrono::nanoseconds TestDriver::sinceStart() const {
    return std::chrono::nanoseconds(shell_.clock().nowNanoseconds() - started_);
}

void TestDriver::log(const std::string& message) { shell_.log(line(sinceStart(), message)); }

// Every delayed step goes through here, so a step may use the driver freely: once the driver is
// gone, the step is dropped. The delay is rounded to whole milliseconds, 0.4 s becoming 400.
void TestDriver::after(double seconds, std::function<void()> step) {
    std::weak_ptr<bool> alive = alive_;
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    shell_.after(delay, [alive, step = std::move(step)] {
        if (auto still = alive.lock(); still && *still) {
            step();
        }
    });
}

// The first status wins. The time limit and steps still queued may come here later, and they must
// not change the result.
void TestDriver::end(int status) {
    if (finished_) {
        return;
    }
    finished_ = true;
    log("exit " + std::to_string(status));
    shell_.exitProcess(status);
}

bool TestDriver::environmentIs(const std::string& name, const std::string& value) {
    const auto found = shell_.environment(name);
    return found && *found == value;
}

bool TestDriver::video() { return environmentIs("VESKA_TEST_VIDEO", "1"); }

// Takes each named picture once, so callers may queue the same name several times. The bubble's
// picture is left out while the bubble is not visible.
void TestDriver::snap(const std::string& name) {
    if (!mode_.snapshotDirectory || snapped_.count(name) > 0) {
        return;
    }
    snapped_.insert(name);
    shell_.writeMicPicture(*mode_.snapshotDirectory / (name + "-mic.png"));
    if (shell_.bubbleVisible()) {
        shell_.writeBubblePicture(*mode_.snapshotDirectory / (name + "-bubble.png"));
    }
}

// Shows the view, gives it 0.6 s, then finishes it and goes on with the next step.
// finishOffscreen() is called even without a file, so each presentOffscreen() has its counterpart.
void TestDriver::render(TestDriverShell::View view, const std::string& name, std::function<void()> then) {
    shell_.presentOffscreen(view);
    std::optional<std::filesystem::path> file;
    if (mode_.snapshotDirectory) {
        file = *mode_.snapshotDirectory / (name + ".png");
    }
    after(0.6, [this, file, then = std::move(then)] {
        shell_.finishOffscreen(file);
        then();
    });
}

void TestDriver::start() {
    // This mode needs no take, so it sets neither the observer nor the time limit;
    // snapshotWindows() ends the run itself.
    if (mode_.run == TestMode::Run::windowPictures) {
        snapshotWindows();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Set before the click below, so the take's first change is already seen.
    shell_.setTakeObserver([this, alive](const TakeStateChange& change) {
        if (auto still = alive.lock(); still && *still) {
            observe(change);
        }
    });
    // On false, applyStorage() has already ended the run, so no click may follow.
    if (!applyStorage()) {
        return;
    }
    if (video()) {
        shell_.store().updateSettings([](AppSettings& settings) { settings.insertIntoFocusedField = false; });
        showCaption();
    }
    after(1.5, [this] {
        snap("0-idle");
        log("click mic (start)");
        // Restarts the time base just before the click: the "click mic" line still counts from
        // construction, while later lines and the "final after" time count from the click.
        started_ = shell_.clock().nowNanoseconds();
        shell_.micClicked();
    });
    const std::uint64_t scale = mode_.timeScale;
    if (scale > 1) {
        log("time scale " + std::to_string(scale));
    } else if (mode_.ignoredTimeScale) {
        log("VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): " + *mode_.ignoredTimeScale);
    }
    // The limit shrinks with the time scale: 120 s at scale 10 would be 12 s. The inner test keeps
    // a finished run from logging TIMEOUT.
    after(static_cast<double>(timeLimit.count()) / static_cast<double>(scale), [this] {
        if (finished_) {
            return;
        }
        log("TIMEOUT");
        end(3);
    });
}

void TestDriver::observe(const TakeStateChange& change) {
    if (finished_) {
        return;
    }
    BubbleStore& bubble = shell_.bubble();
    // The bubble is looked at on every change, whatever its kind, because a problem is read from
    // the bubble's state and not from the change. The picture's name in snapped_ marks a problem
    // already dealt with.
    if (bubble.state().is<BubbleState::Problem>() && snapped_.count("6-problem") == 0) {
        const auto presentation = bubble.presentation();
        std::string labels;
        if (presentation) {
            for (std::size_t i = 0; i < presentation->buttons.size(); ++i) {
                // The separator goes before each label but the first: two buttons give "A, B".
                labels += (i ? ", " : "") + BubbleButtons::label(presentation->buttons[i]);
            }
        }
        log("bubble problem: " + (presentation ? presentation->body : std::string("-")) + " [" + labels + "]");
        after(0.4, [this] { snap("6-problem"); });
        if (environmentIs("VESKA_TEST_EXPECT_PROBLEM", "1")) {
            // Queued after the picture, so the picture is taken before the run ends.
            after(0.4, [this] { end(0); });
        }
    }

    if (const auto* moved = change.as<TakeStateChange::StateChanged>()) {
        log("state " + name(moved->to));
        if (moved->to.is<TakeState::Recording>()) {
            after(0.5, [this] { snap("1-recording"); });
        } else if (moved->to.is<TakeState::Stopping>()) {
            after(0.2, [this] { snap("2-finishing"); });
        }
    } else if (change.is<TakeStateChange::TextUpdated>()) {
        const auto* live = bubble.state().as<BubbleState::Live>();
        // An update may carry no words yet, so the picture waits for some text. Several updates
        // can pass this test before the first picture is taken; snap() drops the repeats.
        if (live && (!live->committed.empty() || !live->tentative.empty()) && snapped_.count("1-live") == 0) {
            after(0.3, [this] { snap("1-live"); });
        }
    } else if (const auto* completed = change.as<TakeStateChange::Completed>()) {
        // Copied, because the check runs 0.4 s later, when the change it came from may be gone.
        const std::string final = completed->finalText;
        log("final after " + seconds(sinceStart()) + " s, " + std::to_string(unicode::graphemeCount(final)) + " chars");
        if (video()) {
            after(0.4, [this, final] { videoWalk(final); });
        } else {
            after(0.4, [this, final] { checkBubble(final); });
        }
    } else if (const auto* ended = change.as<TakeStateChange::ParaEnded>()) {
        if (const auto* paragraphs = ended->result.as<ParaResult::Paragraphs>()) {
            // Kept for the later checks: once paragraphs exist, the bubble or the field may
            // rightly hold them in place of the final.
            paragraphs_ = paragraphs->text;
            log("paragraphs (" + std::to_string(unicode::graphemeCount(paragraphs->text)) + " chars)");
        }
    } else if (const auto* failed = change.as<TakeStateChange::Failed>()) {
        log("take failed: " + failed->errorDescription);
        after(0.4, [this] {
            snap("x-failed");
            end(2);
        });
    }
}

// Picks the check that fits the bubble. An Inserted bubble goes to checkInserted(), and one that
// is not Final either ends the run with 4. A Final goes to checkCopy(), unless insertion is on and
// a field has the focus; then the driver waits.
void TestDriver::checkBubble(const std::string& final) {
    if (finished_) {
        return;
    }
    BubbleStore& bubble = shell_.bubble();
    if (bubble.state().is<BubbleState::Inserted>()) {
        checkInserted(final);
        return;
    }
    if (!bubble.state().is<BubbleState::Final>()) {
        log("CHECK FAILED: bubble is not showing the final");
        snap("x-bubble");
        end(4);
        return;
    }
    if (!shell_.store().settings().insertIntoFocusedField) {
        checkCopy(final);
        return;
    }
    // With insertion on, a focused text field takes the final once the paragraph wait is over: clicking the
    // bubble meanwhile would race the insertion.
    std::weak_ptr<bool> alive = alive_;
    shell_.focusedFieldLength([this, alive, final](std::optional<std::int64_t> length) {
        // This callback does not pass through after(), so it needs its own guard. finished_ is a
        // member and must be read last, once the driver is known to exist.
        if (auto still = alive.lock(); !still || !*still || finished_) {
            return;
        }
        // With no field to read, no insertion is expected, and the final must be copied by a click
        // as when insertion is off.
        if (!length) {
            checkCopy(final);
            return;
        }
        log("field focused (" + std::to_string(*length) + " units): waiting for the insertion");
        // 50 polls, 0.1 s apart, give the insertion about 5 s.
        awaitInserted(final, 50);
    });
}

// Either text is right, since the bubble may have changed to the paragraphs before the check.
// Until paragraphs arrive, only the final passes.
bool TestDriver::showable(const std::string& text, const std::string& final) const {
    return text == final || (paragraphs_ && text == *paragraphs_);
}

void TestDriver::checkCopy(const std::string& final) {
    if (finished_) {
        return;
    }
    BubbleStore& bubble = shell_.bubble();
    const auto* shown = bubble.state().as<BubbleState::Final>();
    if (!shown) {
        log("CHECK FAILED: bubble is not showing the final");
        snap("x-bubble");
        end(4);
        return;
    }
    // Copied before the click, because shown points into the bubble's state, which the click
    // changes.
    const std::string bubbleText = shown->text;
    snap("3-final");
    if (!showable(bubbleText, final)) {
        log("CHECK FAILED: the bubble shows neither the final nor the paragraph text");
        end(4);
        return;
    }
    // Emptied first, so that the same text left from an earlier copy cannot pass for this one.
    shell_.clearClipboard();
    shell_.focusLog("before bubble click");
    bubble.send(BubbleInput::bodyClicked());
    shell_.focusLog("after bubble click");

    // Read straight after the click, so the copy must be done by the time send() returns.
    const auto copied = shell_.clipboardText();
    if (!copied || *copied != bubbleText) {
        log("CHECK FAILED: clipboard does not hold the bubble text");
        end(4);
        return;
    }
    log("COPY_OK (" + std::to_string(unicode::graphemeCount(*copied)) + " chars" +
        (bubbleText == final ? std::string() : std::string(", the paragraph text")) + ")");
    after(0.3, [this] { snap("4-copied"); });
    // The bubble hides 1.2 s after Copied: looked for every tenth from 0.4 s on, given up at 1.6 s.
    after(0.4, [this, final] { checkHidden(final, 12, testdriver_detail::kCopiedHidden); });
}

void TestDriver::awaitInserted(const std::string& final, int pollsLeft) {
    if (finished_) {
        return;
    }
    const BubbleState& state = shell_.bubble().state();
    if (state.is<BubbleState::Inserted>()) {
        checkInserted(final);
        return;
    }
    // Only a Final bubble is worth waiting on. Any other state than Inserted fails at once,
    // without using up the polls that are left.
    if (!state.is<BubbleState::Final>() || pollsLeft <= 0) {
        log("CHECK FAILED: the final was not inserted into the focused field");
        snap("x-bubble");
        end(4);
        return;
    }
    after(0.1, [this, final, pollsLeft] { awaitInserted(final, pollsLeft - 1); });
}

void TestDriver::checkInserted(const std::string& final) {
    const auto* inserted = shell_.bubble().state().as<BubbleState::Inserted>();
    if (!inserted || !showable(inserted->text, final)) {
        log("CHECK FAILED: the inserted bubble shows neither the final nor the paragraph text");
        snap("x-bubble");
        end(4);
        return;
    }
    // Copied, because the bubble's state may have moved on when the field's length arrives.
    const std::string text = inserted->text;
    log("INSERTED_OK (" + std::to_string(unicode::graphemeCount(text)) + " chars" +
        (text == final ? std::string() : std::string(", the paragraph text")) + ")");
    after(0.2, [this] { snap("3-inserted"); });
    std::weak_ptr<bool> alive = alive_;
    shell_.focusedFieldLength([this, alive, text, final](std::optional<std::int64_t> length) {
        if (auto still = alive.lock(); !still || !*still || finished_) {
            return;
        }
        // The route picks the final or the paragraph text by what the field can hold (a single line takes the
        // final); the bubble keeps showing the paragraph text either way.
        const auto units = [](const std::string& candidate) {
            // Compared in UTF-16 units, not in the graphemes the log lines count: an emoji outside
            // the basic plane is one grapheme but at least two units.
            return static_cast<std::int64_t>(unicode::utf16Length(candidate));
        };
        // An unreadable field fails here too, and the message then says "no readable" in place of
        // a number.
        const bool holds = length && (*length == units(final) || (paragraphs_ && *length == units(*paragraphs_)));
        if (!holds) {
            log("CHECK FAILED: the field holds " + (length ? std::to_string(*length) : std::string("no readable")) +
                " units, not the " + std::to_string(units(text)) + " inserted");
            end(4);
            return;
        }
        log("FIELD_OK (" + std::to_string(*length) + " units)");
        // The inserted text fades for up to InsertFade's longest total: the hide is awaited, not assumed.
        after(0.5, [this, final] { checkHidden(final, 120, "INSERTED_HIDE_OK"); });
    });
}

// Looks once per call and queues itself again while polls are left; the call with 0 left still
// looks before it gives up. After the hide it checks the log against the storage option, and only
// then ends the run.
void TestDriver::checkHidden(const std::string& final, int pollsLeft, const std::string& hiddenLine) {
    if (finished_) {
        return;
    }
    if (!shell_.bubble().state().is<BubbleState::Hidden>()) {
        if (pollsLeft > 0) {
            after(0.1, [this, final, pollsLeft, hiddenLine] { checkHidden(final, pollsLeft - 1, hiddenLine); });
            return;
        }
        log("CHECK FAILED: the bubble did not hide " + std::string(hiddenLine == testdriver_detail::kCopiedHidden
                                                                       ? "1.2 s after Copied"
                                                                       : "after its insertion fade"));
        end(4);
        return;
    }
    log(hiddenLine);
    const auto& entries = shell_.store().log().entries();
    bool logged = false;
    if (shell_.store().settings().storage.keepsText()) {
        // The newest entry is expected in front, holding the final itself; paragraph text does not
        // pass here, though the bubble may have shown it. The empty test must come first, as
        // front() needs an entry.
        logged = !entries.empty() && entries.front().text == final;
        if (logged) {
            log("LOG_OK (" + std::to_string(entries.size()) + " entries)");
        } else {
            log("CHECK FAILED: the final is not in the dictation log");
        }
    } else {
        // An option that keeps no text must leave the log empty, so here any entry is the failure.
        logged = entries.empty();
        if (logged) {
            log("LOG_OK (0 entries: the storage option keeps no text)");
        } else {
            log("CHECK FAILED: the dictation log keeps text under keepNothing");
        }
    }
    // The status is carried along instead of ending at once, so a failed log check still gets its
    // last pictures.
    const int status = logged ? 0 : 4;
    after(0.3, [this, status] {
        snap("5-hidden");
        if (!mode_.snapshotDirectory) {
            end(status);
            return;
        }
        render(TestDriverShell::View::popover, "7-popover", [this, status] { end(status); });
    });
}

// Without the variable the current option stays and the run goes on. An unknown name ends the run
// with 4, so a misspelt option cannot pass as a test of the default.
bool TestDriver::applyStorage() {
    const auto raw = shell_.environment("VESKA_TEST_STORAGE");
    if (!raw) {
        return true;
    }
    const auto option = StorageOption::fromRawValue(*raw);
    if (!option) {
        log("CHECK FAILED: VESKA_TEST_STORAGE names no storage option: " + *raw);
        end(4);
        return false;
    }
    shell_.store().updateSettings([option = *option](AppSettings& settings) { settings.storage = option; });
    log("storage " + std::string(option->rawValue()));
    return true;
}

// Fills the store with three sample entries, added oldest first at 40, 10 and 1 minutes before
// now, then renders the windows one after another. Without a picture folder the run ends with 0
// once the store is filled.
void TestDriver::snapshotWindows() {
    AppStore& store = shell_.store();
    const auto now = std::chrono::system_clock::now();
    using std::chrono::seconds;
    store.add(DictationEntry(Uuid::makeRandom(),
                             "Help me write a specification for the future work on the native clients.",
                             now - seconds(2400), std::string("Notes"), 4600));
    // Read as half-open, the two ranges cover words of the text: 9 to 16 is "reports" and 48 to 53
    // is "merge".
    store.add(DictationEntry(Uuid::makeRandom(),
                             "Read the reports, check the patches, and try to merge them before Friday.",
                             now - seconds(600), std::string("Slack"), 2100, std::nullopt, {{9, 16}, {48, 53}}));
    store.add(DictationEntry(Uuid::makeRandom(),
                             "The short version: keep the current plan, move the review to Thursday.",
                             now - seconds(60), std::string("Mail"), 2800));
    shell_.refreshPermissions();
    store.setServerLanguages({"en", "ca", "es", "fr", "de", "it", "pt", "nl"});
    store.updateSettings([](AppSettings& settings) { settings.toggleLanguage("en"); });
    store.updateSettings([](AppSettings& settings) { settings.toggleLanguage("ca"); });
    if (!mode_.snapshotDirectory) {
        end(0);
        return;
    }
    renderChain({{TestDriverShell::View::popover, "ui-popover"},
                 {TestDriverShell::View::settings, "ui-settings"},
                 {TestDriverShell::View::log, "ui-log"}},
                [this] { end(0); });
}

// Renders one view at a time: each call takes the first view and leaves the rest to the callback
// of render(), so a view is finished before the next is presented. An empty list runs the closing
// step.
void TestDriver::renderChain(std::vector<std::pair<TestDriverShell::View, std::string>> views,
                             std::function<void()> then) {
    if (views.empty()) {
        then();
        return;
    }
    // A copy, not a reference, because the erase below destroys the front element.
    const auto [view, name] = views.front();
    views.erase(views.begin());
    // Without mutable the captured list and callback would be const, and the moves inside would
    // copy them.
    render(view, name, [this, views = std::move(views), then = std::move(then)]() mutable {
        renderChain(std::move(views), std::move(then));
    });
}

}  // namespace veska
