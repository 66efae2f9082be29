#include "VeskaUI/Panel/FloatingPanel.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QPolygon>
#include <QQuickItem>
#include <QRegion>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace veska {

namespace floating_panel_detail {

// GUI thread only, as every panel.
struct FrameHolds {
    int count = 0;
    // Bumped when the holds end or their limit passes, so a limit timer of an earlier hold does nothing.
    std::uint64_t generation = 0;
    bool expired = false;
    struct Waiting {
        QPointer<FloatingPanel> panel;
        // An exposure was held: a resize or an uncovering, which the scene graph draws at once when told.
        bool exposed = false;
    };
    std::vector<Waiting> waiting;
};

FrameHolds& frameHolds() {
    static FrameHolds holds;
    return holds;
}

void releaseFrames() {
    FrameHolds& holds = frameHolds();
    ++holds.generation;
    std::vector<FrameHolds::Waiting> waiting;
    waiting.swap(holds.waiting);
    for (const FrameHolds::Waiting& held : waiting) {
        if (!held.panel) {
            continue;
        }
        if (held.exposed && held.panel->isExposed()) {
            QCoreApplication::postEvent(held.panel, new QExposeEvent(QRegion(QRect(QPoint(), held.panel->size()))));
        } else {
            held.panel->requestUpdate();
        }
    }
}

}  // namespace floating_panel_detail

FloatingPanel::FrameHold::FrameHold(std::chrono::milliseconds limit) {
    using namespace floating_panel_detail;
    FrameHolds& holds = frameHolds();
    if (holds.count++ > 0) {
        return;
    }
    holds.expired = false;
    const std::uint64_t generation = ++holds.generation;
    QTimer::singleShot(limit, [generation] {
        FrameHolds& now = frameHolds();
        if (now.generation == generation && now.count > 0) {
            now.expired = true;
            releaseFrames();
        }
    });
}

FloatingPanel::FrameHold::~FrameHold() {
    using namespace floating_panel_detail;
    FrameHolds& holds = frameHolds();
    if (--holds.count == 0) {
        holds.expired = false;
        releaseFrames();
    }
}

bool FloatingPanel::event(QEvent* event) {
    using namespace floating_panel_detail;
    FrameHolds& holds = frameHolds();
    // A window that stops being exposed is told at once: the scene graph must not draw into it later.
    const bool held = event->type() == QEvent::UpdateRequest || (event->type() == QEvent::Expose && isExposed());
    if (held && holds.count > 0 && !holds.expired) {
        FrameHolds::Waiting* mine = nullptr;
        for (FrameHolds::Waiting& waiting : holds.waiting) {
            if (waiting.panel == this) {
                mine = &waiting;
            }
        }
        if (mine == nullptr) {
            mine = &holds.waiting.emplace_back(FrameHolds::Waiting{this, false});
        }
        mine->exposed = mine->exposed || event->type() == QEvent::Expose;
        return true;
    }
    if (event->type() == QEvent::PlatformSurface && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                                        QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // A window made later may get the same id without the region.
        inputRegionWindow_ = 0;
    }
    return QQuickView::event(event);
}

FloatingPanel::FloatingPanel(PanelWindowSystem& windowSystem, QQmlEngine* engine, QWindow* parent)
    : QQuickView(engine, parent), windowSystem_(windowSystem), translucent_(windowSystem.translucentWindows()) {
    setFlags(requiredFlags);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeViewToRootObject);
    // The toolkit's X11 layer then maps the window with a user time of 0, which window managers take as "do not
    // focus this window".
    setProperty("_q_showWithoutActivating", true);
}

void FloatingPanel::showWithoutFocus() {
    if (!isVisible()) {
        create();
        // The window manager forgets these when a window is withdrawn, so they are set before every map.
        windowSystem_.prepare(static_cast<std::uint64_t>(winId()));
    }
    // show(), never requestActivate(): the focus stays where the user left it.
    show();
    // Offscreen rendering has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
    }
}

void FloatingPanel::setInteractiveArea(const QRectF& area) {
    const QRect logical = area.toAlignedRect();
    if (!translucent_) {
        // Rounded like the bubble, so no black corner pixels show around it.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(logical), cornerRadius, cornerRadius);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    create();
    const double ratio = devicePixelRatio();
    const std::array<PanelPixelRect, 1> region{PanelPixelRect{
        static_cast<int>(std::floor(logical.x() * ratio)), static_cast<int>(std::floor(logical.y() * ratio)),
        static_cast<int>(std::ceil(logical.width() * ratio)), static_cast<int>(std::ceil(logical.height() * ratio))}};
    setInputRegion(region);
}

void FloatingPanel::setInputRegion(std::span<const PanelPixelRect> region) {
    create();
    const WId window = winId();
    if (window == inputRegionWindow_ &&
        std::equal(region.begin(), region.end(), inputRegion_.begin(), inputRegion_.end())) {
        return;
    }
    windowSystem_.setInputRegion(static_cast<std::uint64_t>(window), region);
    inputRegion_.assign(region.begin(), region.end());
    inputRegionWindow_ = window;
}

PanelFacts FloatingPanel::facts() const {
    PanelFacts facts;
    const Qt::WindowFlags current = flags();
    facts.doesNotAcceptFocus = current.testFlag(Qt::WindowDoesNotAcceptFocus);
    facts.frameless = current.testFlag(Qt::FramelessWindowHint);
    facts.staysOnTop = current.testFlag(Qt::WindowStaysOnTopHint);
    facts.toolWindow = (current & Qt::WindowType_Mask) == Qt::Tool;
    QQuickItem* content = rootObject();
    facts.hasContent = content != nullptr;
    if (content != nullptr) {
        // A click on a window that does not take focus is delivered at once; the content must want it.
        // The content item itself may be the one that takes the click.
        auto items = content->findChildren<QQuickItem*>();
        items.prepend(content);
        for (const QQuickItem* item : items) {
            if (item->acceptedMouseButtons().testFlag(Qt::LeftButton) && item->isEnabled()) {
                facts.contentTakesFirstClick = true;
                break;
            }
        }
    }
    if (isVisible()) {
        facts.window = windowSystem_.inspect(static_cast<std::uint64_t>(winId()));
    }
    return facts;
}

}  // namespace veska
