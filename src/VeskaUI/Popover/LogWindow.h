#pragma once

#include <QQuickView>

#include <memory>

#include "VeskaUI/Popover/LogListModel.h"

class QQmlEngine;

namespace veska {

// The dictation-log window: titled, closable and resizable, 520 × 480 at first and never smaller than
// 460 × 360. Made once and kept; closing it only hides it. GUI thread; the engine and the store must outlive it.
class LogWindow : public QQuickView {
    Q_OBJECT
public:
    LogWindow(QQmlEngine* engine, AppStore& store);
    ~LogWindow() override;

    // Centres the window when it is first shown, then brings it to the front and activates it.
    void present();
    LogListModel& log() { return *log_; }

private:
    std::unique_ptr<LogListModel> log_;
    bool placed_ = false;
};

}  // namespace veska
