#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "VeskaUI/AppStore/AppStore.h"

namespace veska {

// What the tray popover reads beyond the log rows: the status line and the update notice, and the menu's
// actions, which go to the store's callbacks at the moment they are used. The update button opens the notice's
// address, else the default update page, through `openUrl`, and only when the text is a valid absolute URL.
//
// GUI thread only; the store must outlive the model.
class PopoverModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool outdated READ outdated NOTIFY changed)
    Q_PROPERTY(QString outdatedMessage READ outdatedMessage NOTIFY changed)

public:
    using UrlOpener = std::function<void(const QString& url)>;
    // Hands the address to the desktop's opener (xdg-open), detached.
    static UrlOpener desktopOpener();

    PopoverModel(AppStore& store, UrlOpener openUrl = desktopOpener(), QObject* parent = nullptr);

    QString statusLine() const { return store_.statusLineText(); }
    bool outdated() const { return store_.apiOutdated().has_value(); }
    // The notice's message; empty when it has none.
    QString outdatedMessage() const;

    Q_INVOKABLE void openUpdate();
    Q_INVOKABLE void openLog() { store_.actions.openLog(); }
    Q_INVOKABLE void openSettings() { store_.actions.openSettings(); }
    Q_INVOKABLE void quit() { store_.actions.quit(); }

signals:
    void changed();

private:
    AppStore& store_;
    UrlOpener openUrl_;
};

}  // namespace veska
