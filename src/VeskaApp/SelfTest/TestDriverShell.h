#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

class AppStore;
class BubbleStore;

// What the built-in test driver uses of the application: the stores, the take's change feed, the shell's
// actions, the surfaces it takes pictures of, the clipboard, timers, the clock and the end of the process. The
// program's form is TestSurfaces (over what the shell lends it); the driver's tests use a fake with a virtual
// clock.
//
// Thread: the GUI thread only; every callback handed in runs there. Ownership: the stores belong to the
// application and outlive the driver. Errors: pictures that cannot be written are dropped (a test tool keeps
// going); nothing here throws.
class TestDriverShell {
public:
    // Views rendered off-screen for pictures: the tray popover, the whole settings column (no scrolling), the
    // dictation log framed to 520 × 420.
    enum class View { popover, settings, log };

    virtual ~TestDriverShell() = default;

    virtual AppStore& store() = 0;
    virtual BubbleStore& bubble() = 0;
    // Called after the bubble has taken each change of the take; an empty function stops the feed.
    virtual void setTakeObserver(std::function<void(const TakeStateChange&)> observer) = 0;

    // The diagnostic log's sink (standard error in a test run).
    virtual void log(const std::string& line) = 0;
    // A click on the on-screen microphone.
    virtual void micClicked() = 0;
    // A debug line about where the keyboard focus is.
    virtual void focusLog(const std::string& label) = 0;
    virtual void refreshPermissions() = 0;
    virtual void showLog() = 0;
    virtual void showSettings() = 0;
    // Saves the export archive into `folder` without asking; `done` runs once, later, with the written file
    // or nothing when no file was written.
    virtual void exportData(const std::filesystem::path& folder,
                            std::function<void(std::optional<std::filesystem::path>)> done) = 0;

    // Pictures. The microphone is always drawn; the bubble only while its panel is on screen.
    virtual void writeMicPicture(const std::filesystem::path& file) = 0;
    virtual bool bubbleVisible() = 0;
    virtual void writeBubblePicture(const std::filesystem::path& file) = 0;
    // Shows the view in a panel at its fitting size, off every screen, until finishOffscreen(); one at a
    // time.
    virtual void presentOffscreen(View view) = 0;
    // Writes the shown view to the file, when one is given, and takes the panel away.
    virtual void finishOffscreen(const std::optional<std::filesystem::path>& file) = 0;
    // The caption of a recorded run, in the lower-left corner of the main screen until the process ends.
    virtual void showCaption(const std::string& text) = 0;

    // The length, in UTF-16 code units, of the text in the field that has the keyboard focus, read through
    // accessibility; nothing when no element has the focus or its text cannot be read. `done` runs once,
    // later, on the GUI thread.
    virtual void focusedFieldLength(std::function<void(std::optional<std::int64_t>)> done) = 0;

    virtual void clearClipboard() = 0;
    virtual std::optional<std::string> clipboardText() = 0;

    // Runs the step on the GUI thread `delay` from now.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;
    // The application's monotonic clock, which the run's seconds are counted on; it outlives the driver.
    virtual const VeskaClock& clock() = 0;
    // The process environment as it is now (not the copy taken at launch).
    virtual std::optional<std::string> environment(const std::string& name) = 0;
    virtual std::filesystem::path temporaryFolder() = 0;
    // Ends the process with the status at once, without the application's own termination steps. The
    // program's form never returns; a fake may, and the driver then does nothing more.
    virtual void exitProcess(int status) = 0;
};

}  // namespace veska
