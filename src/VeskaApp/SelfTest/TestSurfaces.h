#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "VeskaApp/SelfTest/TestDriverShell.h"

class QQmlEngine;

namespace veska {

class AccessibilityLayer;
class AppModel;
class BubblePanelController;
class DataExport;
class FloatingPanel;
class LogListModel;
class MicPanelController;
class PanelWindowSystem;
class PopoverModel;
class QtMainLoop;
class SettingsModel;

// The running program as the test driver sees it: the stores and actions the shell lends it, pictures of its
// panels, views rendered off-screen, the caption panel, the toolkit's clipboard and timers, and a direct
// process exit. It knows the shell only through what the shell hands in, so the shell can make it without the
// two including each other.
//
// Thread: GUI thread only. Ownership: what the program lends outlives this object; timers still pending when
// it goes are dropped. Errors: pictures that cannot be written are skipped.
class TestSurfaces final : public TestDriverShell {
public:
    // What the program lends the self-test. Every object outlives the TestSurfaces; every function runs on the
    // GUI thread.
    struct Program {
        AppStore& store;
        AppModel& model;
        BubblePanelController& bubblePanel;
        // The on-screen microphone's panel and the export with its save dialog; null where the launch made none.
        MicPanelController* micPanel;
        DataExport* dataExport;
        QQmlEngine& engine;
        PanelWindowSystem& windowSystem;
        AccessibilityLayer& accessibility;
        QtMainLoop& mainLoop;
        const VeskaClock& clock;
        // The shell's log sink and the actions a user reaches by hand.
        std::function<void(const std::string&)> log;
        std::function<void()> micClicked;
        std::function<void(const std::string&)> focusLog;
        std::function<void()> refreshPermissions;
        std::function<void()> showLog;
        std::function<void()> showSettings;
    };

    explicit TestSurfaces(Program program);
    ~TestSurfaces() override;

    AppStore& store() override;
    BubbleStore& bubble() override;
    void setTakeObserver(std::function<void(const TakeStateChange&)> observer) override;
    void log(const std::string& line) override;
    void micClicked() override;
    void focusLog(const std::string& label) override;
    void refreshPermissions() override;
    void showLog() override;
    void showSettings() override;
    void exportData(const std::filesystem::path& folder,
                    std::function<void(std::optional<std::filesystem::path>)> done) override;
    void writeMicPicture(const std::filesystem::path& file) override;
    bool bubbleVisible() override;
    void writeBubblePicture(const std::filesystem::path& file) override;
    void presentOffscreen(View view) override;
    void finishOffscreen(const std::optional<std::filesystem::path>& file) override;
    void showCaption(const std::string& text) override;
    void focusedFieldLength(std::function<void(std::optional<std::int64_t>)> done) override;
    void clearClipboard() override;
    std::optional<std::string> clipboardText() override;
    void after(std::chrono::milliseconds delay, std::function<void()> step) override;
    const VeskaClock& clock() override;
    std::optional<std::string> environment(const std::string& name) override;
    std::filesystem::path temporaryFolder() override;
    [[noreturn]] void exitProcess(int status) override;

private:
    Program program_;
    // Parent of the pending timers, so none runs after this object is gone.
    QObject timers_;
    std::unique_ptr<FloatingPanel> offscreen_;
    std::unique_ptr<QObject> offscreenModel_;
    std::unique_ptr<QObject> offscreenLog_;
    std::unique_ptr<FloatingPanel> caption_;
};

}  // namespace veska
