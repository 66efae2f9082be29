#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeskaUI/MicPanel/MicPanelController.h"
#include "VeskaUI/TouchStrip/TouchBarButton.h"

class QQmlEngine;

namespace veska {

struct AppSettings;
class BubbleState;
class PanelWindowSystem;
class TakeState;
class TouchStripHost;

// The shell's two microphone surfaces, the floating microphone panel and the touch strip button: both follow
// the take (look, elapsed time, label), both forward a click to `onClick`, and which of them shows follows the
// settings, with at least one always present (Linux has no touch strip, so there the floating one always shows).
//
// GUI thread. Owns the panel and the button; the touch strip host, the window system and the engine are
// borrowed and must outlive it. Construction places the panel but shows nothing until apply() runs.
class MicSurfacesController {
public:
    using LogSink = std::function<void(const std::string&)>;

    MicSurfacesController(MicPlacementStore placement, TouchStripHost& touchStrip, PanelWindowSystem& windowSystem,
                          QQmlEngine& engine, MicPanelController::Screens screens = &MicScreens::current);
    ~MicSurfacesController();
    MicSurfacesController(const MicSurfacesController&) = delete;
    MicSurfacesController& operator=(const MicSurfacesController&) = delete;

    // A click on the disc (pointer or accessibility press) or a tap on the touch strip button.
    std::function<void()> onClick;

    MicPanelController& mic() { return *mic_; }
    TouchBarButton& touchBar() { return touchBar_; }

    // Brings both surfaces up to date with the take. The label and the tool tip are touched only when the
    // label changes, so running this on every model tick costs nothing visible.
    void refresh(const TakeState& takeState, const BubbleState& bubble, std::optional<std::string> timerText);

    // Whether the touch strip button follows its setting or is never installed (a test run).
    enum class StripButton : std::uint8_t { bySettings, never };

    // Installs or removes the touch strip button by the settings and `stripButton` (a button that cannot be
    // installed gets one line in `log`), then shows or hides the floating microphone.
    void apply(const AppSettings& settings, StripButton stripButton, const LogSink& log);

    // Whether a settings change touches the surfaces' visibility (only their two settings do).
    static bool affectedBy(const AppSettings& old, const AppSettings& updated);

private:
    std::unique_ptr<MicPanelController> mic_;
    TouchBarButton touchBar_;
};

}  // namespace veska
