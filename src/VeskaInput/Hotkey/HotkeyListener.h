#pragma once

#include <functional>
#include <string>
#include <utility>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Hotkey/HotkeyAction.h"

namespace veska {

// Watches the user's keyboard for the hold gestures (a listen-only key listener feeding a gesture machine) and
// hands the machine's actions to the handler it was made with, always later, from the main executor, never
// inside the keyboard callback. Main thread only.
class HotkeyListener {
public:
    using ActionHandler = std::function<void(HotkeyAction)>;

    virtual ~HotkeyListener() = default;

    // Starts listening; starting a started listener does nothing and succeeds. Error: why keys cannot be
    // watched (no display, a gesture this desktop cannot see); the shell logs it and may try again later.
    virtual Result<Ok, std::string> start() = 0;
    // Stops listening; the gesture machine keeps its state for the next start. Stopping a stopped one does
    // nothing.
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
};

// Where keys cannot be watched at all (a Wayland session, no display): start() always fails with the reason.
class UnavailableHotkeyListener final : public HotkeyListener {
public:
    explicit UnavailableHotkeyListener(std::string reason) : reason_(std::move(reason)) {}

    Result<Ok, std::string> start() override { return fail(reason_); }
    void stop() override {}
    bool isStarted() const override { return false; }

private:
    std::string reason_;
};

// For tests of the shell: starts as told and delivers the actions the test sends.
class FakeHotkeyListener final : public HotkeyListener {
public:
    explicit FakeHotkeyListener(ActionHandler onAction) : onAction_(std::move(onAction)) {}

    Result<Ok, std::string> start() override {
        if (!startFailure.empty()) {
            return fail(startFailure);
        }
        started_ = true;
        return Ok{};
    }
    void stop() override { started_ = false; }
    bool isStarted() const override { return started_; }

    // Delivers an action at once, as the real listener would from the main executor; dropped while stopped.
    void send(HotkeyAction action) {
        if (started_ && onAction_) {
            onAction_(action);
        }
    }

    std::string startFailure;

private:
    ActionHandler onAction_;
    bool started_ = false;
};

}  // namespace veska
