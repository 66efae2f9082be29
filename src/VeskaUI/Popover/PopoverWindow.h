#pragma once

#include <QQuickView>
#include <QRect>

#include <memory>

#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Popover/LogListModel.h"
#include "VeskaUI/Popover/PopoverModel.h"

class QQmlEngine;

namespace veska {

// The tray popover: a frameless window 288 wide (as tall as its content) with an edge, shown under or above an
// anchor rectangle (the tray icon's geometry, the on-screen microphone, else a point at the cursor), beside it
// when neither fits, kept inside the anchor's screen and never over the anchor. Shadowed, a second window under
// it, larger by shadowMargin on every side and transparent for input, shows the shadow falling on a picture of
// the screen taken just before the two windows show (opaque windows, so no compositor is needed), or on what the
// compositor shows under a translucent window. It closes when
// it loses activation and on Escape; Ctrl+, opens the settings and Ctrl+Q quits while it is open. Made once and
// kept.
//
// GUI thread. The engine and the stores must outlive the window.
class PopoverWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 288;
    static constexpr int shadowMargin = 12;
    // shadowed: the shadow falls on a picture of the screen (no compositor needed); translucentShadow: the
    // shadow's window is translucent, for desktops whose compositor shows what is under it (a picture of the
    // screen may miss redirected windows there).
    enum class Frame { plain, shadowed, translucentShadow };

    PopoverWindow(QQmlEngine* engine, AppStore& store, BubbleStore& bubble,
                  PopoverModel::UrlOpener openUrl = PopoverModel::desktopOpener(), Frame frame = Frame::plain);
    ~PopoverWindow() override;

    // Shows the popover beside `anchor` (global, device-independent pixels) and activates it.
    void showAt(const QRect& anchor);
    // Where the popover goes for an anchor on a screen with the given available area and a content height.
    static QPoint placement(const QRect& anchor, const QRect& available, int height);
    // Where a window of `size` goes: below the anchor when it fits, else above it, else beside it (left, else
    // right), vertically centred on it; always inside the available area.
    static QPoint placement(const QRect& anchor, const QRect& available, QSize size);

    PopoverModel& model() { return *model_; }
    LogListModel& log() { return *log_; }
    // The shadow's window; none for a plain frame.
    QQuickView* shadowWindow() { return shadow_.get(); }

private:
    std::unique_ptr<PopoverModel> model_;
    std::unique_ptr<LogListModel> log_;
    std::unique_ptr<QQuickView> shadow_;
    bool translucentShadow_ = false;
};

}  // namespace veska
