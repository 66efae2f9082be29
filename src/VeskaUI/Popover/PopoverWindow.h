#pragma once

#include <QQuickView>
#include <QRect>

#include <memory>

#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Popover/LogListModel.h"
#include "VeskaUI/Popover/PopoverModel.h"

class QQmlEngine;

namespace veska {

// The tray popover: a frameless window 288 wide (as tall as its content) shown under or above an anchor
// rectangle (the tray icon's geometry, else a point at the cursor), kept inside the anchor's screen. It closes
// when it loses activation and on Escape; Ctrl+, opens the settings and Ctrl+Q quits while it is open. Made
// once and kept.
//
// GUI thread. The engine and the stores must outlive the window.
class PopoverWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 288;

    PopoverWindow(QQmlEngine* engine, AppStore& store, BubbleStore& bubble,
                  PopoverModel::UrlOpener openUrl = PopoverModel::desktopOpener());
    ~PopoverWindow() override;

    // Shows the popover beside `anchor` (global, device-independent pixels) and activates it.
    void showAt(const QRect& anchor);
    // Where the popover goes for an anchor on a screen with the given available area and a content height.
    static QPoint placement(const QRect& anchor, const QRect& available, int height);

    PopoverModel& model() { return *model_; }
    LogListModel& log() { return *log_; }

private:
    std::unique_ptr<PopoverModel> model_;
    std::unique_ptr<LogListModel> log_;
};

}  // namespace veska
