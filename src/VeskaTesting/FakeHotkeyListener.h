#pragma once

#include <string>
#include <utility>

#include "VeskaInput/Platform/HotkeyListener.h"

namespace veska {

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
