// The shell's microphone surfaces: made at launch, refreshed after every model change, shown or hidden by the
// settings, and their clicks turned into take commands. Kept apart from AppShell.cpp, which other duties share.
#include <QGuiApplication>
#include <QTimer>

#include "VeskaApp/Coordinator/AppModel.h"
#include "VeskaApp/Shell/AppShell.h"
#include "VeskaApp/Shell/MicSurfacesController.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/TouchStrip/TouchStripHost.h"
#include "VeskaUiModel/MicControl/MicControl.h"

namespace veska {

// Needs store_, windowSystem_, engine_ and model_ to exist already. The touch strip is made first
// because the controller's constructor is given a reference to it.
void AppShell::setUpMicSurfaces() {
    touchStrip_ = std::make_unique<UnavailableTouchStrip>("no touch strip on this desktop");
    micSurfaces_ = std::make_unique<MicSurfacesController>(MicPlacementStore::settings(*store_), *touchStrip_,
                                                           *windowSystem_, *engine_);
    // The callbacks hold the flag weakly: once the shell has released it or set it to false, they
    // return before touching any member through this.
    std::weak_ptr<bool> alive = alive_;
    micSurfaces_->onClick = [this, alive] {
        if (auto still = alive.lock(); still && *still) {
            micClicked();
        }
    };
    // Appended, so the model's other listeners stay; a second call of this method would add a
    // second refresh per change.
    model_->onChange.push_back([this, alive] {
        if (auto still = alive.lock(); still && *still) {
            refresh();
        }
    });
    store_->setTouchBarAvailable(micSurfaces_->touchBar().isAvailable());
}

void AppShell::micClicked() {
    focusLog("before mic click");
    // A click while the model is starting is dropped, and so is one in a take state for which
    // MicControl gives no command.
    if (!model_->starting()) {
        if (const auto command = MicControl::click(model_->takeState())) {
            model_->run(*command);
        }
    }
    // The second line shows the focus once the click has been handled, in a later turn of the loop.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive] {
        if (auto still = alive.lock(); still && *still) {
            focusLog("after mic click");
        }
    });
}

void AppShell::refresh() {
    // Until setUpMicSurfaces has run there is nothing to update, so an early call is harmless.
    if (!micSurfaces_) {
        return;
    }
    micSurfaces_->refresh(model_->takeState(), model_->bubble().state(), model_->timerText());
}

void AppShell::applyMicSurfaces() {
    if (!micSurfaces_) {
        return;
    }
    using StripButton = MicSurfacesController::StripButton;
    // A test run passes never for the strip button, whatever the settings say.
    micSurfaces_->apply(store_->settings(), testing() ? StripButton::never : StripButton::bySettings,
                        [this](const std::string& line) { log(line); });
}

void AppShell::focusLog(const std::string& label) {
    const auto debug = env_.find("VESKA_DEBUG");
    // Only the exact value "1" passes; unset, empty or "true" returns before the frontmost
    // application is probed.
    if (debug == env_.end() || debug->second != "1") {
        return;
    }
    // The dash stays when the probe finds no application or one with an empty id.
    std::string frontmost = "-";
    if (auto application = frontmost_->frontmostApplication(); application && !application->applicationId.empty()) {
        frontmost = application->applicationId;
    }
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // A surface not made yet counts as false.
    const bool micKey = micSurfaces_ && micSurfaces_->mic().panel().isActive();
    const bool bubbleKey = bubblePanel_ && bubblePanel_->panel().isActive();
    // With no known application and the microphone panel active, a line could read "before mic
    // click: frontmost=- active=true micKey=true bubbleKey=false".
    log(label + ": frontmost=" + frontmost +
        " active=" + flag(QGuiApplication::applicationState() == Qt::ApplicationActive) + " micKey=" + flag(micKey) +
        " bubbleKey=" + flag(bubbleKey));
}

}  // namespace veska
