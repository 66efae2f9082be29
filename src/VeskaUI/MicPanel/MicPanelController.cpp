/*
 * Hosts the QML microphone view in a floating panel and decides where that panel stands. A
 * finished drag runs snap(), which works out the place from the window's present position and
 * saves it; screen changes run scheduleRepin() and then repin(), which loads the saved place and
 * writes nothing back. Both take a fresh snapshot of the screens, calculate in y-up points and end
 * in moveDiscTo() followed by onMove. The window's cut and its pointer area are handled apart from
 * this by applyShape(), at construction and whenever the view's timer text changes.
 */
#include "VeskaUI/MicPanel/MicPanelController.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygon>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <array>
#include <cmath>
#include <utility>

#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/MicPanel/MicQmlTypes.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/Theme/QmlTypes.h"
#include "VeskaUiModel/Defaults/KeyValueStore.h"
#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

namespace veska {

MicPlacementStore MicPlacementStore::defaults(KeyValueStore& store) {
    return MicPlacementStore{
        [&store] {
            MicPlacementValue value;
            // The id is kept as a double, and converting one outside the 32-bit range is
            // undefined, so range and wholeness are tested before the cast. 4294967295 passes; -1,
            // 1.5 and NaN leave the id empty, which later selects the main screen.
            if (const auto id = store.number("mic.screenID");
                id && *id >= 0 && *id <= 4294967295.0 && std::floor(*id) == *id) {
                value.screenId = static_cast<std::uint32_t>(*id);
            }
            value.relativeY = store.number("mic.relativeY").value_or(0.5);
            return value;
        },
        [&store](std::optional<std::uint32_t> screenId, double relativeY) {
            // A double holds every 32-bit whole number exactly, so the id reads back unchanged.
            std::array<KeyValueChange, 2> changes{
                KeyValueChange{"mic.screenID", screenId ? std::optional<KeyValue>(double(*screenId)) : std::nullopt},
                KeyValueChange{"mic.relativeY", KeyValue(relativeY)}};
            (void)store.apply(changes);
        }};
}

MicPlacementStore MicPlacementStore::settings(AppStore& store) {
    return MicPlacementStore{[&store] {
                                 return MicPlacementValue{store.settings().micScreenID, store.settings().micRelativeY};
                             },
                             [&store](std::optional<std::uint32_t> screenId, double relativeY) {
                                 // Between the two updates the record holds the new screen with
                                 // the old height, so a listener to the first one sees that
                                 // mixture.
                                 store.updateSettings([&](AppSettings& settings) { settings.micScreenID = screenId; });
                                 store.updateSettings(
                                     [&](AppSettings& settings) { settings.micRelativeY = relativeY; });
                             }};
}

MicPanelController::MicPanelController(MicPlacementStore store, PanelWindowSystem& windowSystem, QQmlEngine& engine,
                                       Screens screens, QObject* parent)
    : QObject(parent), store_(std::move(store)), screens_(std::move(screens)) {
    // Both registrations must come before setSource(), because the engine resolves the QML type
    // names while it loads the file.
    registerVeskaQmlTypes();
    registerMicQmlTypes();
    panel_ = std::make_unique<FloatingPanel>(windowSystem, &engine);
    panel_->setTitle(QStringLiteral("Veska microphone"));
    // Initial properties are applied as the root object is created, so they have to be set before
    // the source. An opaque window gets no shadow, as it is cut to the disc's outline.
    panel_->setInitialProperties({{QStringLiteral("drawsShadow"), panel_->translucent()}});
    panel_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/MicView.qml")));
    // Not owned here: the root object belongs to the panel. The cast gives null both when loading
    // failed and when the root is of another type, and value(0) then yields an empty error if the
    // list has none.
    micView_ = qobject_cast<MicView*>(panel_->rootObject());
    if (micView_ == nullptr) {
        // The view is part of this library; failing to load it is a build fault, not a run-time condition.
        qFatal("MicView.qml did not load: %s", qPrintable(panel_->errors().value(0).toString()));
    }
    // 2 * 12 + 56 = 80 wide and 12 + 56 + 26 = 94 high. MicPlacement states the same size in its
    // own constants, and the y flips below use those, so the two sets must change together.
    panel_->resize(static_cast<int>(MicView::panelWidth), static_cast<int>(MicView::panelHeight));

    // The view has already moved the window by the time this runs, so the step is only passed on.
    // onMove is looked up at each call and may be set after construction.
    micView_->onDragMoved = [this] {
        if (onMove) {
            onMove();
        }
    };
    micView_->onDragEnded = [this] { snap(); };
    connect(micView_, &MicView::timerChanged, this, &MicPanelController::applyShape);

    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The loop below reaches only the screens present now; one plugged in later has to be watched
    // from here or its size changes would go unnoticed.
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        scheduleRepin();
    });
    connect(application, &QGuiApplication::screenRemoved, this, &MicPanelController::scheduleRepin);
    connect(application, &QGuiApplication::primaryScreenChanged, this, &MicPanelController::scheduleRepin);
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }

    // onMove is still empty during construction, so this first placement is reported to nobody;
    // whoever sets onMove has to do its first layout itself.
    applyShape();
    repin();
}

MicPanelController::~MicPanelController() = default;

void MicPanelController::watchScreen(QScreen* screen) {
    // Connections with this controller as context end with it or with the screen.
    connect(screen, &QScreen::geometryChanged, this, &MicPanelController::scheduleRepin);
    connect(screen, &QScreen::availableGeometryChanged, this, &MicPanelController::scheduleRepin);
}

void MicPanelController::scheduleRepin() {
    // One change of the arrangement arrives as several signals (a removal, the primary moving, sizes); they
    // are settled together once the toolkit is done reporting.
    if (repinPending_) {
        return;
    }
    repinPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before repin(), so a change signalled while it runs, for instance from onMove,
        // schedules another pass instead of being swallowed.
        repinPending_ = false;
        repin();
    });
}

void MicPanelController::show() { panel_->showWithoutFocus(); }

UiRect MicPanelController::discFrame() const {
    const MicScreens desktop = screens_();
    // The window's position is its top-left corner, while y-up rectangles start at the lower left,
    // so the flip needs the panel's height as well as its position.
    const UiRect panel = desktop.flip.toYUp(
        UiRect{double(panel_->x()), double(panel_->y()), MicPlacement::panelWidth, MicPlacement::panelHeight});
    return MicPlacement::discFrame(UiPoint{panel.x, panel.y});
}

void MicPanelController::snap() {
    const MicScreens desktop = screens_();
    const UiRect panel = desktop.flip.toYUp(
        UiRect{double(panel_->x()), double(panel_->y()), MicPlacement::panelWidth, MicPlacement::panelHeight});
    const UiRect disc = MicPlacement::discFrame(UiPoint{panel.x, panel.y});
    const auto index = MicPlacement::snapScreen(disc, panel, desktop.screens, desktop.mainScreen);
    // Without a screen the panel stays where it was dropped; nothing is saved and onMove does not
    // run.
    if (!index) {
        return;
    }
    const MicScreen& screen = desktop.screens[*index];
    const UiRect& visible = screen.area.visibleFrame;
    const UiPoint origin =
        EdgePlacement::origin(UiPoint{disc.x, disc.y}, visible, EdgePlacement::micSize, EdgePlacement::inset);
    // The panel moves before the save, so whatever the save sets off already finds the disc in its
    // new place.
    moveDiscTo(origin, desktop.flip);
    if (store_.save) {
        // The fraction comes from the settled origin, not from where the disc was dropped, so the
        // stored height matches the one on display. A screen without an id is saved as none, and
        // the next repin() then takes the main screen.
        store_.save(screen.displayId,
                    EdgePlacement::relativeY(origin.y, visible, EdgePlacement::micSize, EdgePlacement::inset));
    }
    if (onMove) {
        onMove();
    }
}

// Without a load function the default value applies: no screen id and a height of 0.5, which is
// the main screen at half the travel.
void MicPanelController::repin() {
    const MicScreens desktop = screens_();
    const MicPlacementValue stored = store_.load ? store_.load() : MicPlacementValue{};
    const auto index = MicPlacement::savedScreen(stored.screenId, desktop.screens, desktop.mainScreen);
    if (!index) {
        return;
    }
    const UiRect& visible = desktop.screens[*index].area.visibleFrame;
    moveDiscTo(EdgePlacement::origin(stored.relativeY, visible, EdgePlacement::micSize, EdgePlacement::inset),
               desktop.flip);
    if (onMove) {
        onMove();
    }
}

// Makes the same choice as repin(), but from a new snapshot. The index counts into the screen list
// of this moment, so it should not be kept across a change of screens.
std::optional<std::size_t> MicPanelController::savedScreen() const {
    const MicScreens desktop = screens_();
    const MicPlacementValue stored = store_.load ? store_.load() : MicPlacementValue{};
    return MicPlacement::savedScreen(stored.screenId, desktop.screens, desktop.mainScreen);
}

void MicPanelController::moveDiscTo(UiPoint discOrigin, const ScreenFlip& flip) {
    const UiPoint origin = MicPlacement::panelOrigin(discOrigin);
    // The one conversion from the placement's y-up points to the toolkit's y-down ones.
    const UiRect frame = flip.toYDown(UiRect{origin.x, origin.y, MicPlacement::panelWidth, MicPlacement::panelHeight});
    // Window positions are whole numbers, so a y of 100.6 becomes 101. discFrame() reads the
    // rounded position back and can differ from the requested origin by up to half a point.
    panel_->setPosition(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
}

// Sets two separate regions: the mask decides which pixels exist at all and is used only on opaque
// windows, while the input region decides where the pointer is taken and is set in both cases.
void MicPanelController::applyShape() {
    const QRect disc(static_cast<int>(MicView::side), static_cast<int>(MicView::side),
                     static_cast<int>(MicView::discSize), static_cast<int>(MicView::discSize));
    const QRegion discRegion(disc, QRegion::Ellipse);
    if (!panel_->translucent()) {
        // Inside the drawn outline (55 points across), so no unpainted pixel at its rim shows black.
        QRegion visible(disc.adjusted(1, 1, -1, -1), QRegion::Ellipse);
        if (micView_->timerShown()) {
            // Rounded like the label's background, so no black corner pixels show.
            QPainterPath label;
            label.addRoundedRect(MicView::timerLabelFrame(), MicView::timerLabelRadius, MicView::timerLabelRadius);
            visible += QRegion(label.toFillPolygon().toPolygon());
        }
        // Replaces the earlier mask as a whole, so the label's area is cut away again once the
        // timer hides.
        panel_->setMask(visible);
    }
    // Creates the native window without showing it, so that the pixel ratio read next is that
    // window's own. Later calls find it already created.
    panel_->create();
    const double ratio = panel_->devicePixelRatio();
    std::vector<PanelPixelRect> input;
    // The region is walked as the rectangles it is made of, and each is scaled from points to
    // pixels, offsets rounded down and sizes up. At a ratio of 1.5 a rectangle at x 13 and 3 wide
    // becomes x 19 and width 5.
    for (const QRect& rect : discRegion) {
        input.push_back(PanelPixelRect{
            static_cast<int>(std::floor(rect.x() * ratio)), static_cast<int>(std::floor(rect.y() * ratio)),
            static_cast<int>(std::ceil(rect.width() * ratio)), static_cast<int>(std::ceil(rect.height() * ratio))});
    }
    panel_->setInputRegion(input);
}

}  // namespace veska
