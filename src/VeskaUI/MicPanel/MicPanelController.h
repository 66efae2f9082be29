#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VeskaUI/MicPanel/MicPlacement.h"
#include "VeskaUI/Panel/FloatingPanel.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

class QQmlEngine;
class QScreen;

namespace veska {

class AppStore;
class KeyValueStore;
class MicView;

// The stored place of the microphone: the display id of its screen (none: the main screen) and its height on
// that screen as a fraction of the travel from the lowest to the highest allowed place.
struct MicPlacementValue {
    std::optional<std::uint32_t> screenId;
    double relativeY = 0.5;
};

// Where the placement lives, as two functions so the controller does not know: the application keeps it in
// its settings record. Both run on the GUI thread and must not throw.
struct MicPlacementStore {
    std::function<MicPlacementValue()> load;
    std::function<void(std::optional<std::uint32_t> screenId, double relativeY)> save;

    // The application's form: the settings record's micScreenID and micRelativeY, saved as two changes of the
    // record (the screen first), each saved and reported by the application store. The store must outlive the
    // functions.
    static MicPlacementStore settings(AppStore& store);
    // A form over plain preferences under "mic.screenID" (a number; a value that is not a whole number in the
    // 32-bit range reads as absent) and "mic.relativeY" (0.5 when absent); an absent id removes its key. Both
    // keys are written in one change; a failed write is dropped. The store must outlive the functions.
    static MicPlacementStore defaults(KeyValueStore& store);
};

// Owns the floating window of the on-screen microphone and keeps the disc pinned to the right edge of a screen
// at the stored height: a released drag snaps the disc to the right edge of the screen under its centre and
// stores that screen and the height; start-up and every change of the screens (added, removed, resized, or
// their free areas changed) put it back at the stored place without storing anything, so a stored height
// survives a screen too short for it. `onMove` runs once after every snap and re-pin and once per drag step.
//
// Construction places the panel but does not show it. Where windows cannot be translucent the window is cut to
// the disc (and the timer's label while it shows); everywhere only the disc takes the pointer. GUI thread. The
// window system and the engine must outlive the controller.
class MicPanelController : public QObject {
    Q_OBJECT

public:
    using Screens = std::function<MicScreens()>;

    MicPanelController(MicPlacementStore store, PanelWindowSystem& windowSystem, QQmlEngine& engine,
                       Screens screens = &MicScreens::current, QObject* parent = nullptr);
    ~MicPanelController() override;

    FloatingPanel& panel() { return *panel_; }
    MicView& micView() { return *micView_; }

    // Run after every move of the panel; the shell lays the bubble out beside the disc again.
    std::function<void()> onMove;

    // In front of other windows without taking the focus.
    void show();
    // The disc in y-up desktop points.
    UiRect discFrame() const;
    // Settles the disc after a drag and stores its place; nothing without screens.
    void snap();
    // Puts the disc at the stored place; nothing without screens.
    void repin();
    // The stored screen, else the main one, else the first; none without screens.
    std::optional<std::size_t> savedScreen() const;

private:
    void moveDiscTo(UiPoint discOrigin, const ScreenFlip& flip);
    void watchScreen(QScreen* screen);
    void scheduleRepin();
    void applyShape();

    MicPlacementStore store_;
    Screens screens_;
    std::unique_ptr<FloatingPanel> panel_;
    MicView* micView_ = nullptr;
    bool repinPending_ = false;
};

}  // namespace veska
