// The built-in test driver over a fake application: a virtual clock, a scripted take fed to the real bubble
// and application stores the way the take coordinator feeds them, and a record of pictures, log lines and the
// exit status. Each case is one whole run, from start() to the status the process would end with.

#include "VeskaApp/SelfTest/TestDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaTesting/VirtualVeskaClock.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/Storage/VeskaExport.h"

namespace veska {
namespace {

namespace testdrivertest_detail {

// AppStore needs a TextClipboard to be built, and this one drops whatever text it is given. What
// the store copies therefore never reaches FakeShell's `clipboard` field, which changes through
// the bubble's copy effect and clearClipboard() alone, so the copy checks see the bubble's text
// and nothing else.
class NoTextClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view) override {}
};

// What the fake service and coordinator do in one run.
struct Script {
    // Take changes with the virtual time after the click at which each arrives.
    std::vector<std::pair<int, TakeStateChange>> changes;
    // Uncertain ranges of the final text (sent to the bubble, kept in the log entry).
    UncertainRangeList uncertain;
    // The coordinator puts the final in the dictation log.
    bool logsFinal = true;
    // The log entry keeps the final's ranges.
    bool logKeepsRanges = true;
    // What the bubble's copy puts on the clipboard, in place of its text.
    std::optional<std::string> copyReplacement;
    // What the export writes: "zip", "text" (not an archive) or "none".
    std::string exportWrites = "zip";
    // Ticks of the bubble's clock stop (the bubble never hides after Copied).
    bool frozenBubble = false;
    // A focused, empty text field: the coordinator inserts what the bubble shows this long after the final.
    // None: no field has the focus.
    std::optional<int> insertAfterMs;
    // What the field holds after the insertion, in UTF-16 units, when not the inserted text's length.
    std::optional<std::int64_t> fieldLengthAfterInsertion;
};

TakeStateChange moved(TakeState from, TakeState to) { return TakeStateChange::stateChanged(from, to); }

// Sets the committed text alone; the other parts of the output keep their defaults.
TakeStateChange liveText(const std::string& committed) {
    RenderedOutput output;
    output.committedText = committed;
    return TakeStateChange::textUpdated(output);
}

// A whole take: connecting at 0.1 s, recording, live text, stopping, the final at 3 s.
std::vector<std::pair<int, TakeStateChange>> wholeTake(const std::string& final) {
    // The times count from the click, not from start(). With the click at 1.5 s, the final at 3000
    // arrives 4.5 s into the run. The paragraph case edits this list by position: index 4 is the
    // final and index 5 the move to done, so a new entry before them shifts its insertion point.
    return {{100, moved(TakeState::idle(), TakeState::connecting())},
            {300, moved(TakeState::connecting(), TakeState::recording())},
            {900, liveText("read the")},
            {2500, moved(TakeState::recording(), TakeState::stopping())},
            {3000, TakeStateChange::completed(final)},
            {3050, moved(TakeState::stopping(), TakeState::done())}};
}

// Puts everything that takes time on one queue: the driver's steps, the scripted take changes, the
// export and the store's delayed work all pass through after(), and runFor() runs them in time
// order on the calling thread. What the driver did is left in public fields for the test to read.
// The stores and the queued steps hold lambdas that capture `this`, so the object must stay where
// it was built.
class FakeShell final : public TestDriverShell {
public:
    // Members are built in the order of their declaration, not of this list. clock_, steps_,
    // defaults_ and clipboard_ are declared above bubble_ and store_, so the time and the queue
    // already work if a store uses them while it is being built. Moving those declarations below
    // the stores would break that.
    FakeShell(Script script, std::map<std::string, std::string> env, std::filesystem::path temporary)
        : script_(std::move(script)),
          env_(std::move(env)),
          temporary_(std::move(temporary)),
          bubble_([this] { return nowMs(); }),
          store_(
              defaults_, std::nullopt, clipboard_,
              [this](std::chrono::milliseconds delay, std::function<void()> work) { after(delay, std::move(work)); }) {
        // The bubble does not touch a clipboard itself; it sends out a Copy effect, and this
        // handler plays the application that carries it out. A copyReplacement takes the place of
        // the text here, after the bubble has done its part, so the bubble still behaves as if the
        // copy had gone well.
        bubble_.onEffects = [this](const std::vector<BubbleEffect>& effects) {
            for (const BubbleEffect& effect : effects) {
                if (const auto* copy = effect.as<BubbleEffect::Copy>()) {
                    clipboard = script_.copyReplacement ? *script_.copyReplacement : copy->text;
                }
            }
        };
    }

    // Runs every step due within the next `ms` of virtual time, the bubble ticking every 0.1 s as the
    // coordinator makes it, until the run has ended.
    void runFor(int ms) {
        // The end is compared with the time between moves, not within one, so the clock can stop
        // less than a tenth of a second past it. Starting from 0, runFor(1600) stops at exactly
        // 1600, while runFor(50) would stop at 100 unless an earlier step brought it to 50 or
        // beyond.
        const std::uint64_t until = nowMs() + static_cast<std::uint64_t>(ms);
        // A status ends the loop at once, even with steps still queued. exitProcess() returns
        // here, unlike a real exit, so this condition is what keeps later steps from running after
        // the end.
        while (!status && nowMs() < until) {
            // The next whole tenth strictly after now: 250 gives 300, and 300 gives 400 rather
            // than 300 again. Being strictly later is what makes the loop move on when no step is
            // due.
            std::uint64_t next = nowMs() + 100 - nowMs() % 100;
            // The queue is unsorted, so the earliest step is searched for each time. Steps due at
            // the same millisecond run in the order they were added, because `order` breaks the
            // tie; this keeps runs repeatable.
            auto due = std::min_element(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
                return std::tie(a.at, a.order) < std::tie(b.at, b.order);
            });
            // A step due exactly on the next tenth goes before the tick, since the comparison
            // includes equality.
            if (due != steps_.end() && due->at <= next) {
                moveTo(due->at);
                // The work is moved out and its entry erased before the call. The work may itself
                // call after(), which appends to steps_ and can move its storage, and `due` would
                // then point at nothing valid.
                auto work = std::move(due->work);
                steps_.erase(due);
                work();
                continue;
            }
            moveTo(next);
            // Time goes on without the tick, so the driver's own steps still run and it can find
            // out that the bubble has not hidden.
            if (!script_.frozenBubble) {
                bubble_.send(BubbleInput::tick());
            }
        }
    }

    // Matches a part of a line, so cases can leave out the time stamp and numbers that vary, such
    // as the size of the archive.
    bool saw(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // File names without their folder, in the order the pictures were asked for. The folder is
    // checked separately, on the full paths.
    std::vector<std::string> pictureNames() const {
        std::vector<std::string> names;
        for (const auto& file : pictures) {
            names.push_back(file.filename().string());
        }
        return names;
    }

    AppStore& store() override { return store_; }
    BubbleStore& bubble() override { return bubble_; }
    void setTakeObserver(std::function<void(const TakeStateChange&)> observer) override {
        observer_ = std::move(observer);
    }
    void log(const std::string& line) override { lines.push_back(line); }
    // Plays the click on the microphone: the bubble hears of the take first, then the whole script
    // is queued relative to this moment. A second click would queue it all again, which is why the
    // clicks are counted.
    void micClicked() override {
        ++clicks;
        bubble_.send(BubbleInput::takeStarted());
        for (const auto& [at, change] : script_.changes) {
            // The init capture gives the lambda its own copy of the change. C++17 does not allow a
            // structured binding to be captured by its plain name.
            after(std::chrono::milliseconds(at), [this, change = change] { deliver(change); });
        }
    }
    void focusLog(const std::string& label) override { focusLabels.push_back(label); }
    void refreshPermissions() override { ++permissionRefreshes; }
    void showLog() override { shown.push_back("log"); }
    void showSettings() override { shown.push_back("settings"); }
    // Takes 3 s of virtual time, as an export that does not answer at once, so the driver has to
    // wait for `done`. The folder is not created here: the stream can open the file only if the
    // folder exists by the time the 3 s are over.
    void exportData(const std::filesystem::path& folder,
                    std::function<void(std::optional<std::filesystem::path>)> done) override {
        exportFolder = folder;
        after(std::chrono::milliseconds(3000), [this, folder, done = std::move(done)] {
            // No file and an empty answer: the driver is told that nothing was written.
            if (script_.exportWrites == "none") {
                done(std::nullopt);
                return;
            }
            const auto file = folder / "veska-export.zip";
            std::ofstream out(file, std::ios::binary);
            if (script_.exportWrites == "zip") {
                // A real archive made from the store's own log entries and storage setting, so the
                // driver's check meets the format the application writes.
                out << VeskaExport::archive(store_.log().entries(), {}, store_.settings().storage,
                                            std::chrono::system_clock::now())
                           .value();
            } else {
                out << "not an archive";
            }
            // Closing before `done` puts all bytes on disk first; the driver may look at the file
            // inside the callback, and buffered bytes would be missing from its size.
            out.close();
            done(file);
        });
    }
    // Pictures are recorded by path and not drawn. No file appears, so the tests check names and
    // folders, not contents.
    void writeMicPicture(const std::filesystem::path& file) override { pictures.push_back(file); }
    // Any state but Hidden counts as visible, problems and Copied included. The driver's choice to
    // picture the bubble or leave it out depends on this answer.
    bool bubbleVisible() override { return !bubble_.state().is<BubbleState::Hidden>(); }
    void writeBubblePicture(const std::filesystem::path& file) override { pictures.push_back(file); }
    void presentOffscreen(View view) override { offscreen.push_back(view); }
    // Without a file the view is finished and nothing is recorded, so a run without a pictures
    // folder leaves `pictures` empty.
    void finishOffscreen(const std::optional<std::filesystem::path>& file) override {
        if (file) {
            pictures.push_back(*file);
        }
    }
    void showCaption(const std::string& text) override { caption = text; }
    // No value means that no field has the focus; 0 means a focused, empty field. Whether there is
    // a field depends on insertAfterMs alone, so the same setting gives the run its field and its
    // insertion.
    void focusedFieldLength(std::function<void(std::optional<std::int64_t>)> done) override {
        const std::optional<std::int64_t> length = script_.insertAfterMs ? std::optional<std::int64_t>(fieldLength_)
                                                                         : std::nullopt;
        // The length is read at the call and handed over 20 ms later. An insertion within those 20
        // ms does not show in this answer, only in that of a later call.
        after(std::chrono::milliseconds(20), [done = std::move(done), length] { done(length); });
    }
    void clearClipboard() override { clipboard.reset(); }
    std::optional<std::string> clipboardText() override { return clipboard; }
    // The one way into the queue, with the delay counted from the virtual now. The delay must not
    // be negative: the cast would wrap, and the step would land before the present, where moveTo()
    // cannot go.
    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        steps_.push_back(Step{nowMs() + static_cast<std::uint64_t>(delay.count()), order_++, std::move(step)});
    }
    const VeskaClock& clock() override { return clock_; }
    // The mode the program decides from this run's environment, with the pictures' folder the case gives.
    TestMode mode(std::optional<std::filesystem::path> snapshots = std::nullopt) const {
        // The flags come from the same map that environment() answers from, so the mode and later
        // lookups agree. The folder is then replaced by the argument, which means that a case
        // without one has none, whatever the environment says.
        TestMode decided = TestMode::fromEnvironment(env_);
        decided.snapshotDirectory = std::move(snapshots);
        return decided;
    }

    // Tells an absent variable (no value) from one that is set but empty (an empty string).
    std::optional<std::string> environment(const std::string& name) override {
        const auto found = env_.find(name);
        return found == env_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::filesystem::path temporaryFolder() override { return temporary_; }
    // Only records the status and the virtual time and then returns to the driver. A second call
    // fails the test, since a real process can end just once.
    void exitProcess(int code) override {
        EXPECT_FALSE(status) << "the run ended twice";
        status = code;
        exitedAtMs = nowMs();
    }

    std::vector<std::string> lines;
    std::vector<std::filesystem::path> pictures;
    std::vector<View> offscreen;
    std::vector<std::string> focusLabels;
    std::vector<std::string> shown;
    std::optional<std::string> clipboard;
    std::optional<std::string> caption;
    std::optional<std::filesystem::path> exportFolder;
    std::optional<int> status;
    std::uint64_t exitedAtMs = 0;
    int clicks = 0;
    int permissionRefreshes = 0;

private:
    // One piece of queued work: `at` is in absolute virtual milliseconds, `order` is its place
    // among those added.
    struct Step {
        std::uint64_t at;
        std::uint64_t order;
        std::function<void()> work;
    };

    std::uint64_t nowMs() const { return clock_.nowNanoseconds() / 1'000'000; }
    // The clock takes a distance, not a time, so the present is subtracted. The numbers are
    // unsigned: `ms` must not lie before now, or the difference wraps to a huge advance.
    void moveTo(std::uint64_t ms) { clock_.advance(ms * 1'000'000 - clock_.nowNanoseconds()); }

    // As the coordinator does: the bubble takes the change first, the driver hears of it after.
    void deliver(const TakeStateChange& change) {
        // The three kinds of change reach the bubble in different ways: a failure as its own input
        // with the description, a final with its uncertain ranges, and the rest unchanged.
        if (const auto* failed = change.as<TakeStateChange::Failed>()) {
            bubble_.send(BubbleInput::takeFailed(failed->errorDescription, true, std::nullopt));
        } else if (const auto* completed = change.as<TakeStateChange::Completed>()) {
            // The ranges go in ahead of the final, so the bubble has them by the time it receives
            // the text they belong to.
            bubble_.send(BubbleInput::uncertain(script_.uncertain));
            bubble_.send(BubbleInput::take(change));
            // An empty final leaves no entry. The storage option is not looked at here; a case
            // that keeps nothing has to switch logsFinal off itself.
            if (script_.logsFinal && !completed->finalText.empty()) {
                store_.add(DictationEntry(Uuid::makeRandom(), completed->finalText, std::chrono::system_clock::now(),
                                          std::nullopt, 1200, std::nullopt,
                                          script_.logKeepsRanges ? script_.uncertain : UncertainRangeList{}));
            }
            if (script_.insertAfterMs) {
                // The insertion reads the bubble when it runs, not now, so a paragraph result that
                // arrives in between is what goes into the field.
                after(std::chrono::milliseconds(*script_.insertAfterMs), [this] { insertIntoField(); });
            }
        } else {
            bubble_.send(BubbleInput::take(change));
        }
        // Last on purpose: when the driver hears of the final, the bubble already shows it and the
        // log already holds it, so checks made inside the observer see the finished state.
        if (observer_) {
            observer_(change);
        }
    }

    // What the coordinator's field route does: the bubble's text goes into the field, the bubble turns
    // inserted.
    void insertIntoField() {
        const auto* shown = bubble_.state().as<BubbleState::Final>();
        // Nothing is inserted unless the bubble is showing a final at this moment; the field then
        // keeps its length and the bubble its state.
        if (!shown) {
            return;
        }
        // The length is worked out before the bubble is told. `shown` points into the bubble's
        // state, which the next line replaces, and a driver that sees the bubble turn inserted
        // must already find the new length in the field.
        fieldLength_ =
            script_.fieldLengthAfterInsertion.value_or(static_cast<std::int64_t>(unicode::utf16Length(shown->text)));
        bubble_.send(BubbleInput::inserted(1200));
    }

    Script script_;
    // In UTF-16 units. Stays 0 until insertIntoField() runs, which is the "field focused (0
    // units)" of the log.
    std::int64_t fieldLength_ = 0;
    std::map<std::string, std::string> env_;
    std::filesystem::path temporary_;
    VirtualVeskaClock clock_;
    // Grows with each queued step and is never reset, so no two steps share a number.
    std::uint64_t order_ = 0;
    std::vector<Step> steps_;
    std::function<void(const TakeStateChange&)> observer_;
    NoTextClipboard clipboard_;
    InMemoryKeyValueStore defaults_;
    BubbleStore bubble_;
    AppStore store_;
};

const std::string kFinal = "Read the reports and merge them";
// "reports" and "merge" in UTF-16 units.
const UncertainRangeList kUnsure{{9, 16}, {21, 26}};

// One row of the table. The rows are filled by position and the last three fields have the same
// type, so swapping two of those lists still compiles and changes what is checked.
struct RunCase {
    std::string name;
    Script script;
    std::map<std::string, std::string> env;
    bool withFolder;
    // The exit status as the cases use it: 0 for a run that passed, 2 for a failed take, 3 for the
    // time limit, 4 for a failed check.
    int status;
    std::vector<std::string> lines;       // each must appear in some log line
    std::vector<std::string> pictures;    // each must have been written
    std::vector<std::string> noPictures;  // none of these may have been written
};

// Failures name the case, not its bytes.
void PrintTo(const RunCase& runCase, std::ostream* out) { *out << runCase.name; }

// A take that goes well in every respect. The failing cases start from it and change one thing, so
// the expected failure has one cause.
Script take(const std::string& final, UncertainRangeList uncertain = {}) {
    Script script;
    script.changes = wholeTake(final);
    script.uncertain = std::move(uncertain);
    return script;
}

std::vector<RunCase> runCases() {
    std::vector<RunCase> cases;
    const std::map<std::string, std::string> autorun{{"VESKA_TEST_AUTORUN", "1"}};
    // Adds the autorun flag to a case's own variables. insert() does not overwrite, so a value for
    // VESKA_TEST_AUTORUN given in `extra` would win.
    auto with = [&](std::map<std::string, std::string> extra) {
        extra.insert(autorun.begin(), autorun.end());
        return extra;
    };

    cases.push_back(
        {"PassesAndPicturesEveryStage",
         take(kFinal),
         autorun,
         true,
         0,
         {"click mic (start)", "state connecting", "state recording", "state stopping", "final after 3.0 s, 31 chars",
          "COPY_OK (31 chars)", "COPIED_HIDE_OK", "LOG_OK (1 entries)", "exit 0"},
         {"0-idle-mic.png", "1-recording-mic.png", "1-recording-bubble.png", "1-live-bubble.png",
          "2-finishing-bubble.png", "3-final-bubble.png", "4-copied-bubble.png", "5-hidden-mic.png", "7-popover.png"},
         // The bubble is hidden before the click and after the copy: no picture of it then.
         {"0-idle-bubble.png", "5-hidden-bubble.png", "x-failed-mic.png"}});
    cases.push_back({"PassesWithoutPicturesWhenNoFolderIsGiven",
                     take(kFinal),
                     autorun,
                     false,
                     0,
                     {"COPY_OK", "LOG_OK (1 entries)", "exit 0"},
                     {},
                     {"0-idle-mic.png", "7-popover.png"}});

    // The take starts connecting and nothing follows, so only the time limit can end the run.
    Script silent;
    silent.changes = {{100, moved(TakeState::idle(), TakeState::connecting())}};
    cases.push_back({"NoServiceAnswerEndsAtTheTimeLimit", silent, autorun, true, 3, {"TIMEOUT", "exit 3"}, {}, {}});

    // Three cases share this script and differ in VESKA_TEST_EXPECT_PROBLEM alone: absent or
    // "yes", the run goes on to the time limit and ends with 3; with "1" the same problem ends it
    // with 0.
    Script waiting;
    waiting.changes = {{100, moved(TakeState::idle(), TakeState::connecting())},
                       {400, moved(TakeState::connecting(), TakeState::waiting("Cannot reach the server"))}};
    cases.push_back({"AProblemNotExpectedKeepsTheRunGoing",
                     waiting,
                     autorun,
                     true,
                     3,
                     {"bubble problem: ", "state waiting", "TIMEOUT"},
                     {"6-problem-bubble.png"},
                     {}});
    cases.push_back({"AnExpectedProblemEndsTheRunWell",
                     waiting,
                     with({{"VESKA_TEST_EXPECT_PROBLEM", "1"}}),
                     true,
                     0,
                     {"bubble problem: ", "exit 0"},
                     {"6-problem-bubble.png"},
                     {}});
    cases.push_back({"ExpectingAProblemTakesOnlyTheValueOne",
                     waiting,
                     with({{"VESKA_TEST_EXPECT_PROBLEM", "yes"}}),
                     true,
                     3,
                     {"TIMEOUT"},
                     {},
                     {}});

    // The failure arrives 0.6 s after the click, with no final before it. Status 2 keeps a failed
    // take apart from a failed check (4) and from silence (3).
    Script failing;
    failing.changes = {{100, moved(TakeState::idle(), TakeState::connecting())},
                       {600, TakeStateChange::failed("connection refused")}};
    cases.push_back({"AFailedTakeEndsWithTwo",
                     failing,
                     autorun,
                     true,
                     2,
                     {"take failed: connection refused", "exit 2"},
                     {"x-failed-mic.png"},
                     {}});

    cases.push_back({"NoTextFailsTheBubbleCheck",
                     take(""),
                     autorun,
                     true,
                     4,
                     {"final after 3.0 s, 0 chars", "CHECK FAILED: bubble is not showing the final", "exit 4"},
                     {"x-bubble-mic.png"},
                     {"3-final-mic.png"}});

    // The pictures show how far the run came: those of the final were taken, those of the copied
    // stage were not, so it stopped at the clipboard check between them.
    Script otherCopy = take(kFinal);
    otherCopy.copyReplacement = "something else";
    cases.push_back({"AClipboardThatDiffersFailsTheCopyCheck",
                     otherCopy,
                     autorun,
                     true,
                     4,
                     {"CHECK FAILED: clipboard does not hold the bubble text", "exit 4"},
                     {"3-final-mic.png"},
                     {"4-copied-mic.png"}});

    // The copy still succeeds, because it needs no tick; the hiding after Copied does.
    Script stuck = take(kFinal);
    stuck.frozenBubble = true;
    cases.push_back({"ABubbleThatStaysFailsTheHideCheck",
                     stuck,
                     autorun,
                     true,
                     4,
                     {"COPY_OK", "CHECK FAILED: the bubble did not hide 1.2 s after Copied", "exit 4"},
                     {},
                     {}});

    // The bubble's part of the run passes in full, and the pictures up to the popover are taken
    // before the log check fails the run.
    Script unlogged = take(kFinal);
    unlogged.logsFinal = false;
    cases.push_back({"AMissingLogEntryFailsAfterTheLastPictures",
                     unlogged,
                     autorun,
                     true,
                     4,
                     {"COPIED_HIDE_OK", "CHECK FAILED: the final is not in the dictation log", "exit 4"},
                     {"5-hidden-mic.png", "7-popover.png"},
                     {}});

    // A paragraph result that differs from the final replaces the bubble's text: the copy is checked against
    // what the bubble shows, and the log still holds the final.
    const std::string paragraphText = "Read the reports\n\nand merge them";
    // Replacing one space with two line breaks makes the text one unit longer: 31 becomes 32, the
    // number the log lines must show.
    Script paragraphs = take(kFinal);
    // Goes in before the move to done, though its time is later (3200 against 3050). The list need
    // not be sorted, since runFor() picks by time: done still arrives first and the paragraphs 150
    // ms after it.
    paragraphs.changes.insert(paragraphs.changes.begin() + 5,
                              {3200, TakeStateChange::paraEnded(ParaResult::paragraphs(paragraphText, {}))});
    cases.push_back({"AParagraphResultIsWhatTheCopyIsCheckedAgainst",
                     paragraphs,
                     autorun,
                     true,
                     0,
                     {"paragraphs (32 chars)", "COPY_OK (32 chars, the paragraph text)", "COPIED_HIDE_OK",
                      "LOG_OK (1 entries)", "exit 0"},
                     {"3-final-bubble.png", "4-copied-bubble.png"},
                     {}});
    // The clipboard gets the original final while the bubble shows the paragraphs. A driver that
    // compared with the final would pass here, so this case pins down which text counts.
    Script paragraphsCopiedWrong = paragraphs;
    paragraphsCopiedWrong.copyReplacement = kFinal;
    cases.push_back({"AfterAParagraphResultTheFinalOnTheClipboardFailsTheCopyCheck",
                     paragraphsCopiedWrong,
                     autorun,
                     true,
                     4,
                     {"CHECK FAILED: clipboard does not hold the bubble text", "exit 4"},
                     {},
                     {}});

    // A focused field: the final goes in after the paragraph wait, and the bubble is never clicked.
    Script field = take(kFinal);
    field.insertAfterMs = 1500;
    cases.push_back({"AFinalInsertedIntoTheFocusedFieldPasses",
                     field,
                     autorun,
                     true,
                     0,
                     {"field focused (0 units): waiting for the insertion", "INSERTED_OK (31 chars)",
                      "FIELD_OK (31 units)", "INSERTED_HIDE_OK", "LOG_OK (1 entries)", "exit 0"},
                     {"3-inserted-bubble.png", "7-popover.png"},
                     {"3-final-bubble.png", "4-copied-bubble.png"}});
    // The paragraphs arrive 3.2 s after the click and the insertion runs at 4.5 s (3000 + 1500),
    // so the field receives the 32-unit text.
    Script fieldParagraphs = paragraphs;
    fieldParagraphs.insertAfterMs = 1500;
    cases.push_back({"AParagraphTextInsertedIntoTheFocusedFieldPasses",
                     fieldParagraphs,
                     autorun,
                     true,
                     0,
                     {"INSERTED_OK (32 chars, the paragraph text)", "FIELD_OK (32 units)", "exit 0"},
                     {},
                     {}});
    // The bubble reports the insertion as usual, so INSERTED_OK still appears; only the length
    // read back from the field, 12 against 31, gives the failure away.
    Script fieldShort = take(kFinal);
    fieldShort.insertAfterMs = 1500;
    fieldShort.fieldLengthAfterInsertion = 12;
    cases.push_back({"AFieldThatDoesNotHoldTheInsertedTextFails",
                     fieldShort,
                     autorun,
                     true,
                     4,
                     {"INSERTED_OK", "CHECK FAILED: the field holds 12 units, not the 31 inserted", "exit 4"},
                     {},
                     {}});
    // The insertion would come 63 s after the click. The driver gives up before that, and with 4
    // rather than 3: its own wait for the field ends the run, not the time limit.
    Script fieldNever = take(kFinal);
    fieldNever.insertAfterMs = 60'000;
    cases.push_back({"AFocusedFieldThatNeverGetsTheFinalFails",
                     fieldNever,
                     autorun,
                     true,
                     4,
                     {"CHECK FAILED: the final was not inserted into the focused field", "exit 4"},
                     {},
                     {}});

    // The storage option from the environment: under keepNothing the log must stay empty.
    Script keptNothing = take(kFinal);
    // The same script as in the missing-entry case, which ends with 4. Here the storage option
    // turns the empty log into the expected result.
    keptNothing.logsFinal = false;
    cases.push_back({"KeepNothingFromTheEnvironmentExpectsAnEmptyLog",
                     keptNothing,
                     with({{"VESKA_TEST_STORAGE", "keepNothing"}}),
                     false,
                     0,
                     {"storage keepNothing", "LOG_OK (0 entries: the storage option keeps no text)", "exit 0"},
                     {},
                     {}});
    cases.push_back({"KeepTextAndAudioFromTheEnvironment",
                     take(kFinal),
                     with({{"VESKA_TEST_STORAGE", "keepTextAndAudio"}}),
                     false,
                     0,
                     {"storage keepTextAndAudio", "LOG_OK (1 entries)", "exit 0"},
                     {},
                     {}});
    // The value is repeated in the message, so a misspelt option can be seen in the log.
    cases.push_back({"AnUnknownStorageOptionFailsAtOnce",
                     take(kFinal),
                     with({{"VESKA_TEST_STORAGE", "everything"}}),
                     false,
                     4,
                     {"CHECK FAILED: VESKA_TEST_STORAGE names no storage option: everything", "exit 4"},
                     {},
                     {}});

    const auto video = with({{"VESKA_TEST_VIDEO", "1"}});
    // The export line is checked in two parts because the byte count between them depends on the
    // archive. The walk has its own picture names with a v1 prefix and takes none of the plain
    // run's.
    cases.push_back(
        {"TheWalkPassesWithUnsureWords",
         take(kFinal, kUnsure),
         video,
         true,
         0,
         {"HIGHLIGHT_OK (2 unsure runs in the bubble)", "LOG_HIGHLIGHT_OK (2 uncertain)", "STORAGE text+audio",
          "CONFIRM_SHOWN", "STORAGE_OK text only", "EXPORT panel", "EXPORT_OK (", "bytes, veska-export.zip)", "exit 0"},
         {"v1-final-bubble.png"},
         {"3-final-mic.png"}});
    cases.push_back({"TheWalkFailsWithoutUnsureWords",
                     take(kFinal),
                     video,
                     true,
                     4,
                     {"CHECK FAILED: the final has no unsure word (does the mock send uncertain?)", "exit 4"},
                     {},
                     {"v1-final-mic.png"}});
    // The bubble gets the ranges and the log entry does not, so the first highlight check passes
    // and the second one fails.
    Script plainEntry = take(kFinal, kUnsure);
    plainEntry.logKeepsRanges = false;
    cases.push_back({"TheWalkFailsWhenTheLogEntryHasNoUnderline",
                     plainEntry,
                     video,
                     true,
                     4,
                     {"HIGHLIGHT_OK", "CHECK FAILED: the log entry has no underline", "exit 4"},
                     {},
                     {}});
    // With no entry at all the failure is the same line as for an entry without ranges: one check
    // covers both.
    Script walkUnlogged = take(kFinal, kUnsure);
    walkUnlogged.logsFinal = false;
    cases.push_back({"TheWalkFailsWhenTheFinalIsNotLogged",
                     walkUnlogged,
                     video,
                     true,
                     4,
                     {"CHECK FAILED: the log entry has no underline"},
                     {},
                     {}});
    // A file with the right name but other contents. The check therefore has to look beyond the
    // file's existence.
    Script notZip = take(kFinal, kUnsure);
    notZip.exportWrites = "text";
    cases.push_back({"TheWalkFailsWhenTheExportIsNoArchive",
                     notZip,
                     video,
                     true,
                     4,
                     {"STORAGE_OK text only", "CHECK FAILED: no zip was written", "exit 4"},
                     {},
                     {}});
    Script noExport = take(kFinal, kUnsure);
    noExport.exportWrites = "none";
    cases.push_back({"TheWalkFailsWhenNoFileIsWritten",
                     noExport,
                     video,
                     true,
                     4,
                     {"CHECK FAILED: no zip was written", "exit 4"},
                     {},
                     {}});
    // Any value but "1" gives the plain run, shown by its copy check and its popover picture.
    cases.push_back({"VideoModeTakesOnlyTheValueOne",
                     take(kFinal, kUnsure),
                     with({{"VESKA_TEST_VIDEO", "true"}}),
                     true,
                     0,
                     {"COPY_OK", "LOG_OK"},
                     {"7-popover.png"},
                     {}});

    cases.push_back({"SnapshotModeRendersTheWindows",
                     Script{},
                     {{"VESKA_TEST_UI", ""}},
                     true,
                     0,
                     {"exit 0"},
                     {"ui-popover.png", "ui-settings.png", "ui-log.png"},
                     {"0-idle-mic.png"}});
    // With both modes asked for, the windows are rendered and no microphone picture is taken, so
    // the scripted take does not begin.
    cases.push_back({"SnapshotModeWinsOverTheScriptedTake",
                     Script{},
                     with({{"VESKA_TEST_UI", "1"}}),
                     true,
                     0,
                     {"exit 0"},
                     {"ui-log.png"},
                     {"0-idle-mic.png"}});
    // With nowhere to write, the run still counts as passed and takes no pictures.
    cases.push_back({"SnapshotModeWithoutAFolderEndsAtOnce",
                     Script{},
                     {{"VESKA_TEST_UI", ""}},
                     false,
                     0,
                     {"exit 0"},
                     {},
                     {"ui-popover.png"}});
    return cases;
}

}  // namespace testdrivertest_detail

using testdrivertest_detail::FakeShell;
using testdrivertest_detail::RunCase;

class TestDriverRun : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test's name does
        // the same for the cases within one process.
        std::string name = "veska-driver-test-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test contains a slash, which would make nested folders out
        // of one name.
        std::replace(name.begin(), name.end(), '/', '-');
        folder = std::filesystem::temp_directory_path() / name;
        // Clears what an earlier process with the same id may have left behind, since the test
        // later checks whether the folder exists.
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_P(TestDriverRun, EndsWithItsStatus) {
    const RunCase& c = GetParam();
    const auto snapshots = folder / "snapshots";
    FakeShell shell(c.script, c.env, folder / "tmp");
    // Neither the snapshots folder nor the temporary one is created by the test. With withFolder
    // off, the mode gets no folder.
    TestDriver driver(shell, shell.mode(c.withFolder ? std::optional(snapshots) : std::nullopt));
    driver.start();
    // Longer than the 90 s limit, so a run that misses its limit shows up as a late exit or as no
    // status at all instead of being cut off at the limit.
    shell.runFor(120'000);

    // Stops the test here when there is no status, as the next line reads the value out of the
    // optional.
    ASSERT_TRUE(shell.status) << "the run never ended";
    EXPECT_EQ(*shell.status, c.status);
    EXPECT_TRUE(driver.finished());
    // Every run ends within the time limit; the status is logged last.
    EXPECT_LE(shell.exitedAtMs, 90'000U);
    ASSERT_FALSE(shell.lines.empty());
    EXPECT_THAT(shell.lines.back(), ::testing::EndsWith("exit " + std::to_string(c.status)));
    for (const std::string& wanted : c.lines) {
        EXPECT_TRUE(shell.saw(wanted)) << "no line with: " << wanted << "\n" << ::testing::PrintToString(shell.lines);
    }
    const auto names = shell.pictureNames();
    for (const std::string& picture : c.pictures) {
        EXPECT_THAT(names, ::testing::Contains(picture));
    }
    for (const std::string& picture : c.noPictures) {
        EXPECT_THAT(names, ::testing::Not(::testing::Contains(picture)));
    }
    // A name is pictured once, and only into the given folder.
    for (const auto& file : shell.pictures) {
        EXPECT_EQ(file.parent_path(), snapshots);
        EXPECT_EQ(std::count(shell.pictures.begin(), shell.pictures.end(), file), 1) << file;
    }
    // The fake shell writes no pictures, so the folder can exist only because the driver made it.
    // In a case without a folder it must not appear.
    EXPECT_EQ(std::filesystem::is_directory(snapshots), c.withFolder);
}

// The case name becomes part of the test's name. GoogleTest accepts letters, digits and
// underscores there, and the names must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Runs, TestDriverRun, ::testing::ValuesIn(testdrivertest_detail::runCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(TestDriverLog, StampsTenthsOfSecondsAndRestartsTheClockAtTheClick) {
    using std::chrono::milliseconds;
    EXPECT_EQ(TestDriver::line(milliseconds(0), "x"), "test +0.0s x");
    // The tenths are rounded, not cut off: 1549 ms is still 1.5 s, and 1550 ms becomes 1.6 s.
    EXPECT_EQ(TestDriver::line(milliseconds(1549), "click"), "test +1.5s click");
    EXPECT_EQ(TestDriver::line(milliseconds(1550), "a b"), "test +1.6s a b");
    EXPECT_EQ(TestDriver::line(milliseconds(90'000), "TIMEOUT"), "test +90.0s TIMEOUT");

    FakeShell shell(testdrivertest_detail::take(testdrivertest_detail::kFinal), {{"VESKA_TEST_AUTORUN", "1"}},
                    std::filesystem::temp_directory_path());
    TestDriver driver(shell, shell.mode());
    driver.start();
    shell.runFor(1600);
    ASSERT_EQ(shell.clicks, 1);
    // The click's own line still carries the time since start(); the count begins again after it.
    EXPECT_THAT(shell.lines, ::testing::Contains("test +1.5s click mic (start)"));
    shell.runFor(200);
    // The script sends connecting 100 ms after the click. Without the restart this line would be
    // stamped +1.6s.
    EXPECT_THAT(shell.lines, ::testing::Contains("test +0.1s state connecting"));
}

// A run the service never answers ends at the time limit, divided by VESKA_TEST_TIME_SCALE when that is a whole
// number from 1 to 1000; any other value is named in the log and changes nothing.
TEST(TestDriverTimeLimit, TheTimeScaleDividesTheLimitAndAnythingElseIsIgnored) {
    struct Case {
        std::optional<std::string> scale;
        std::uint64_t exitMs;
        std::optional<std::string> line;
    };
    // The limit counts from start(), not from the click. At scale 1000 it falls at 90 ms, before
    // even the first scripted change, which comes 100 ms after the click. Scale 1 is valid but
    // changes nothing, so like an absent value it leaves no line.
    const Case cases[] = {
        {std::nullopt, 90'000, std::nullopt},
        {"1", 90'000, std::nullopt},
        {"10", 9'000, "time scale 10"},
        {"1000", 90, "time scale 1000"},
        {"0", 90'000, "VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): 0"},
        {"1001", 90'000, "VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): 1001"},
        {"2.5", 90'000, "VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): 2.5"},
        {"-4", 90'000, "VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): -4"},
        {"", 90'000, "VESKA_TEST_TIME_SCALE ignored (not a whole number from 1 to 1000): "},
    };
    testdrivertest_detail::Script silent;
    silent.changes = {{100, testdrivertest_detail::moved(TakeState::idle(), TakeState::connecting())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.value_or("absent"));
        std::map<std::string, std::string> env{{"VESKA_TEST_AUTORUN", "1"}};
        if (c.scale) {
            env["VESKA_TEST_TIME_SCALE"] = *c.scale;
        }
        FakeShell shell(silent, env, std::filesystem::temp_directory_path());
        TestDriver driver(shell, shell.mode());
        driver.start();
        shell.runFor(120'000);
        ASSERT_EQ(shell.status, 3);
        EXPECT_EQ(shell.exitedAtMs, c.exitMs);
        EXPECT_TRUE(shell.saw("TIMEOUT"));
        // Either wording counts as naming the scale, the accepted one or the ignored one. The
        // comparison below also fails when a line appears that the case does not expect.
        const bool namesScale = shell.saw("time scale") || shell.saw("VESKA_TEST_TIME_SCALE");
        EXPECT_EQ(namesScale, c.line.has_value()) << ::testing::PrintToString(shell.lines);
        if (c.line) {
            EXPECT_TRUE(shell.saw(*c.line)) << ::testing::PrintToString(shell.lines);
        }
        // Works the scale back from the exit time: 90000 / 9000 is 10 and 90000 / 90 is 1000.
        // Ignored values must come out as 1, the same as no value.
        EXPECT_EQ(TestMode::timeScaleOf(c.scale), c.exitMs == 90'000 ? 1U : 90'000 / c.exitMs);
    }
}

TEST(TestDriverLog, NamesTakeStatesWithoutTheirReasons) {
    const std::vector<std::pair<TakeState, std::string>> cases{
        {TakeState::idle(), "idle"},
        {TakeState::connecting(), "connecting"},
        {TakeState::queued(3, 2), "queued(3)"},
        {TakeState::recording(), "recording"},
        {TakeState::stopping(), "stopping"},
        {TakeState::queuedStopping(), "queuedStopping"},
        {TakeState::retryingBusy(2700), "retryingBusy"},
        {TakeState::retryingUnavailable(1000), "retryingUnavailable"},
        {TakeState::retryingOffline(500), "retryingOffline"},
        {TakeState::waiting("Server busy"), "waiting"},
        {TakeState::failed("boom"), "failed"},
        {TakeState::done(), "done"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(TestDriver::name(state), text) << state.description();
    }
}

TEST(TestDriverSteps, TheScriptedTakeCopiesFromTheBubbleAndLogsTheFocusAroundTheClick) {
    FakeShell shell(testdrivertest_detail::take(testdrivertest_detail::kFinal), {{"VESKA_TEST_AUTORUN", "1"}},
                    std::filesystem::temp_directory_path());
    TestDriver driver(shell, shell.mode());
    driver.start();
    shell.runFor(120'000);
    // Exact equality, so a third report of the focus or a different order fails too.
    EXPECT_EQ(shell.focusLabels, (std::vector<std::string>{"before bubble click", "after bubble click"}));
    // The clipboard still holds the text at the end of the run; it is not cleared after the check.
    EXPECT_EQ(shell.clipboard, testdrivertest_detail::kFinal);
    EXPECT_FALSE(shell.caption);
    EXPECT_TRUE(shell.store().settings().insertIntoFocusedField);
}

TEST(TestDriverSteps, SnapshotModeFillsTheStoreWithTheSampleData) {
    FakeShell shell({}, {{"VESKA_TEST_UI", ""}}, std::filesystem::temp_directory_path());
    // The expected languages come from the same two toggles applied to a copy of the settings,
    // taken before the driver changes them. The test thus holds whatever languages the settings
    // start with.
    AppSettings toggled = shell.store().settings();
    toggled.toggleLanguage("en");
    toggled.toggleLanguage("ca");
    TestDriver driver(shell, shell.mode());
    driver.start();
    // No pictures folder is given here, so this also shows that the sample data is filled in
    // without one.
    shell.runFor(10'000);
    const auto& entries = shell.store().log().entries();
    ASSERT_EQ(entries.size(), 3U);
    // Newest first.
    EXPECT_EQ(entries[0].appName, "Mail");
    EXPECT_EQ(entries[1].text, "Read the reports, check the patches, and try to merge them before Friday.");
    // Splits the text at its uncertain ranges. Collecting the marked pieces checks that the
    // sample's ranges fall exactly on the two words.
    const auto segments = entries[1].segments();
    std::vector<std::string> unsure;
    for (const auto& segment : segments) {
        if (segment.uncertain) {
            unsure.push_back(segment.text);
        }
    }
    EXPECT_EQ(unsure, (std::vector<std::string>{"reports", "merge"}));
    EXPECT_EQ(entries[1].uncertainCount, 2);
    EXPECT_EQ(entries[2].latencyMs, 4600U);
    EXPECT_EQ(shell.store().serverLanguages(),
              (std::vector<std::string>{"en", "ca", "es", "fr", "de", "it", "pt", "nl"}));
    EXPECT_EQ(shell.store().settings().languages, toggled.languages);
    EXPECT_EQ(shell.permissionRefreshes, 1);
    EXPECT_EQ(shell.clicks, 0);
    EXPECT_EQ(shell.status, 0);
}

TEST(TestDriverSteps, TheWalkShowsTheCaptionKeepsTheFinalInTheBubbleAndExportsIntoTheNamedFolder) {
    const auto root = std::filesystem::temp_directory_path() / ("veska-walk-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // Three levels that do not exist. The fake export opens its file without making folders, so
    // the file found below proves that the driver created the whole path before the export wrote.
    const auto exportFolder = root / "not" / "yet" / "there";
    FakeShell shell(
        testdrivertest_detail::take(testdrivertest_detail::kFinal, testdrivertest_detail::kUnsure),
        {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_VIDEO", "1"}, {"VESKA_TEST_EXPORT_DIR", exportFolder.string()}},
        root / "tmp");
    TestDriver driver(shell, shell.mode());
    driver.start();
    // Read before runFor(), so the caption and the switched-off insertion must be in place when
    // start() returns. With insertion off, a focused field cannot take the final out of the bubble
    // during the walk.
    EXPECT_EQ(shell.caption, std::string(TestDriver::captionText));
    EXPECT_FALSE(shell.store().settings().insertIntoFocusedField);
    shell.runFor(120'000);
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.shown, (std::vector<std::string>{"log", "settings"}));
    EXPECT_EQ(shell.exportFolder, exportFolder);
    EXPECT_TRUE(std::filesystem::exists(exportFolder / "veska-export.zip"));
    EXPECT_EQ(shell.store().settingsScrollTarget(), std::optional<std::string>("privacy"));
    // About 28.4 s after the final at 4.5 s (1.5 s to the click, 3 s of take), plus the archive's writing.
    EXPECT_GE(shell.exitedAtMs, 32'000U);
    EXPECT_LE(shell.exitedAtMs, 34'000U);
    std::filesystem::remove_all(root);
}

TEST(TestDriverSteps, TheWalkExportsIntoTheTemporaryFolderWithoutANamedOne) {
    const auto root = std::filesystem::temp_directory_path() / ("veska-walk-tmp-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    FakeShell shell(testdrivertest_detail::take(testdrivertest_detail::kFinal, testdrivertest_detail::kUnsure),
                    {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_VIDEO", "1"}}, root);
    TestDriver driver(shell, shell.mode());
    driver.start();
    shell.runFor(120'000);
    EXPECT_EQ(shell.status, 0);
    // Without VESKA_TEST_EXPORT_DIR the driver falls back on the shell's temporaryFolder(), which
    // is `root` itself here.
    EXPECT_EQ(shell.exportFolder, root);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace veska
