#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "VeskaApp/SelfTest/TestDriverShell.h"
#include "VeskaApp/SelfTest/TestMode.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"

namespace veska {

// The application's scripted self-test, made only in a test run. In the run of window pictures (see TestMode)
// it fills the store with sample entries, renders the popover, the settings and the dictation log into PNG files
// and ends. Otherwise it clicks the microphone once, follows the take, takes pictures at fixed moments,
// checks the bubble, the clipboard and the dictation log after the final text, and ends the process with a
// status: 0 passed, 2 the take failed, 3 no end within 90 s, 4 a check failed. With "VESKA_TEST_VIDEO" = "1"
// the take ends in the slower recorded walk instead (highlights, log window, storage options, export).
//
// The bubble check follows what the bubble shows: the final, or the paragraph text once a paragraph result
// replaced it; the click copies that. When the final goes into a focused text field (insertion on, a field
// readable through accessibility), the bubble is not clicked: the check waits for the bubble's inserted
// state, whose text is the final or the paragraph text, and for the field to hold as many UTF-16 units as
// the final or the paragraph text (whichever the field took).
// "VESKA_TEST_STORAGE" = a storage option's raw value (keepNothing, keepTextOnly, keepTextAndAudio) sets it
// before the click; the log check then expects the entry only where the option keeps text.
// The mode's time scale N runs the take engine's timers N times faster (the shell hands its controllers a
// ScaledVeskaClock) and divides the time limit by N, so runs that end on those timers (an unanswered stop, a
// service that never answers) take seconds; a value it ignored is logged. The driver's own steps and pictures
// keep their real delays.
//
// Every step writes "test +<seconds>s <message>" to the log, the seconds counted from the microphone click
// (from the driver's making before it), so a run's standard error is its report. Pictures are written only
// when the mode names a folder; a name is pictured once.
//
// Thread: GUI thread only; every step is a timer step of the shell. Ownership: the shell outlives the driver;
// the driver's pending steps and take observer do nothing once it is gone. Errors: failed picture or folder
// writes are ignored; the run's outcome is only ever the exit status.
class TestDriver {
public:
    static constexpr std::chrono::seconds timeLimit{90};
    static constexpr std::string_view captionText = "debug build \xC2\xB7 loopback test server";

    // Makes the mode's snapshot folder (with its parents) when it names one; a failure is ignored.
    TestDriver(TestDriverShell& shell, TestMode mode);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // Chooses the mode and schedules the run.
    void start();

    bool finished() const { return finished_; }

    // A take state as the log lines name it: the case name, "queued(<position>)", no reasons.
    static std::string name(const TakeState& state);
    // "test +" + seconds with one decimal + "s " + message.
    static std::string line(std::chrono::nanoseconds sinceStart, const std::string& message);

private:
    void observe(const TakeStateChange& change);
    void checkBubble(const std::string& final);
    void checkCopy(const std::string& final);
    void awaitInserted(const std::string& final, int pollsLeft);
    void checkInserted(const std::string& final);
    // Whether the text is what the bubble may show for this take: the final, or the paragraph text.
    bool showable(const std::string& text, const std::string& final) const;
    // Checks the hide (polling `pollsLeft` tenths of a second for it), then the dictation log.
    void checkHidden(const std::string& final, int pollsLeft, const std::string& hiddenLine);
    bool applyStorage();
    void snapshotWindows();
    void renderChain(std::vector<std::pair<TestDriverShell::View, std::string>> views, std::function<void()> then);
    void snap(const std::string& name);
    void log(const std::string& message);
    void render(TestDriverShell::View view, const std::string& name, std::function<void()> then);
    void after(double seconds, std::function<void()> step);
    void end(int status);
    bool environmentIs(const std::string& name, const std::string& value);
    bool video();
    std::string seconds(std::chrono::nanoseconds elapsed) const;
    // Time since the run's origin, on the shell's clock.
    std::chrono::nanoseconds sinceStart() const;

    // The recorded walk (TestWalk.cpp).
    void showCaption();
    void videoWalk(const std::string& final);
    void videoLogStage(const std::string& final);
    void videoStorage();
    void videoExport();

    TestDriverShell& shell_;
    const TestMode mode_;
    // The run's origin, in the shell clock's nanoseconds.
    std::uint64_t started_;
    std::set<std::string> snapped_;
    // The paragraph text of the take, once a paragraph result came.
    std::optional<std::string> paragraphs_;
    bool finished_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veska
