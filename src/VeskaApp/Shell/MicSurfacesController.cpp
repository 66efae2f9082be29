/*
 * Keeps a floating microphone and a touch strip button showing the same take. refresh() derives
 * one look and one label and hands them to both, so the two cannot disagree. apply() settles the
 * strip button first, because the floating panel's visibility depends on whether that button
 * really got installed.
 */
#include "VeskaApp/Shell/MicSurfacesController.h"

#include <utility>

#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaUI/MicPanel/MicLook.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUiModel/Bubble/BubbleState.h"
#include "VeskaUiModel/MicControl/MicControl.h"
#include "VeskaUiModel/MicSurfaces/MicSurfaces.h"
#include "VeskaUiModel/Settings/AppSettings.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

MicSurfacesController::MicSurfacesController(MicPlacementStore placement, TouchStripHost& touchStrip,
                                             PanelWindowSystem& windowSystem, QQmlEngine& engine,
                                             MicPanelController::Screens screens)
    : mic_(std::make_unique<MicPanelController>(std::move(placement), windowSystem, engine, std::move(screens))),
      touchBar_(touchStrip) {
    // onClick is looked up at the moment of the click, so it may be set or replaced after
    // construction, and an empty one makes the click do nothing.
    const auto click = [this] {
        if (onClick) {
            onClick();
        }
    };
    mic_->micView().onClick = click;
    touchBar_.onTap = click;
}

MicSurfacesController::~MicSurfacesController() = default;

void MicSurfacesController::refresh(const TakeState& takeState, const BubbleState& bubble,
                                    std::optional<std::string> timerText) {
    const MicLook look = MicLooks::of(takeState, bubble);
    const std::string& label = MicControl::accessibilityLabel(takeState);
    touchBar_.update(look, label);
    MicView& view = mic_->micView();
    view.setLook(look);
    view.setTimerText(std::move(timerText));
    const QString labelText = QString::fromStdString(label);
    // The view's own label is the memory of the last refresh. The tool tip below is skipped along
    // with it, so it relies on the label changing whenever capturing starts or stops.
    if (view.accessibilityLabel() == labelText) {
        return;
    }
    view.setAccessibilityLabel(labelText);
    view.setToolTip(MicControl::isCapturing(takeState) ? QString()
                                                       : QString::fromStdString(UiStrings::text(UiString::micTooltip)));
}

void MicSurfacesController::apply(const AppSettings& settings, StripButton stripButton, const LogSink& log) {
    if (!settings.touchBarButton || stripButton == StripButton::never) {
        touchBar_.remove();
    } else if (!touchBar_.install() && log) {
        log("touch strip button unavailable on this desktop");
    }
    // Read after the install or removal above: a button that is switched on but failed to install
    // counts as absent here.
    if (MicSurfaces::showsFloatingMic(settings, touchBar_.isInstalled())) {
        mic_->show();
    } else {
        mic_->panel().hide();
    }
}

bool MicSurfacesController::affectedBy(const AppSettings& old, const AppSettings& updated) {
    return old.showMicOnScreen != updated.showMicOnScreen || old.touchBarButton != updated.touchBarButton;
}

}  // namespace veska
