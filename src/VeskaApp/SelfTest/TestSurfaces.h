#pragma once

#include <QObject>

#include <memory>

#include "VeskaApp/SelfTest/TestDriverShell.h"

namespace veska {

class AppShell;
class FloatingPanel;
class LogListModel;
class PopoverModel;
class SettingsModel;

// The running program as the test driver sees it: AppShell's stores and actions, pictures of its panels,
// views rendered off-screen, the caption panel, the toolkit's clipboard and timers, and a direct process
// exit.
//
// Thread: GUI thread only. Ownership: the shell outlives this object; timers still pending when it goes are
// dropped. Errors: pictures that cannot be written are skipped.
class TestSurfaces final : public TestDriverShell {
public:
    explicit TestSurfaces(AppShell& shell);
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
    AppShell& shell_;
    // Parent of the pending timers, so none runs after this object is gone.
    QObject timers_;
    std::unique_ptr<FloatingPanel> offscreen_;
    std::unique_ptr<QObject> offscreenModel_;
    std::unique_ptr<QObject> offscreenLog_;
    std::unique_ptr<FloatingPanel> caption_;
};

}  // namespace veska
