#pragma once

#include <QQuickView>

#include <memory>

#include "VeskaUI/Settings/SettingsModel.h"

class QQmlEngine;

namespace veska {

// The settings window: a titled, closable window of fixed size (SettingsModel::width × height) showing the
// settings view over its model. Made once and kept; closing it only hides it. Each show tells the model it was
// shown (the draft and the refreshes), each hide that it was closed (ending a shortcut recording).
//
// GUI thread. The engine and the store must outlive the window.
class SettingsWindow : public QQuickView {
    Q_OBJECT
public:
    SettingsWindow(QQmlEngine* engine, AppStore& store, AppStore::Scheduler scheduler = AppStore::qtScheduler());
    ~SettingsWindow() override;

    SettingsModel& model() { return *model_; }
    // Centres the window on its screen the first time, then shows it in front.
    void present();

private:
    std::unique_ptr<SettingsModel> model_;
    bool placed_ = false;
};

}  // namespace veska
