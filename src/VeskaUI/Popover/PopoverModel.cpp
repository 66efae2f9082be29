/*
 * Forwards two of the store's signals as one changed signal, so the view reads the status line and
 * the notice again together, and turns the update button into a call of the opener.
 */
#include "VeskaUI/Popover/PopoverModel.h"

#include <QProcess>
#include <QUrl>

#include "VeskaCore/Model/ApiCompat.h"

namespace veska {

PopoverModel::UrlOpener PopoverModel::desktopOpener() {
    return [](const QString& url) { QProcess::startDetached(QStringLiteral("xdg-open"), {url}); };
}

PopoverModel::PopoverModel(AppStore& store, UrlOpener openUrl, QObject* parent)
    : QObject(parent), store_(store), openUrl_(std::move(openUrl)) {
    connect(&store_, &AppStore::statusLineChanged, this, &PopoverModel::changed);
    connect(&store_, &AppStore::apiOutdatedChanged, this, &PopoverModel::changed);
}

QString PopoverModel::outdatedMessage() const {
    const auto& notice = store_.apiOutdated();
    return notice && notice->message() ? QString::fromStdString(*notice->message()) : QString();
}

void PopoverModel::openUpdate() {
    const auto& notice = store_.apiOutdated();
    // A notice without an address falls back just as no notice does.
    const std::string address = notice && notice->updateURL() ? *notice->updateURL() : ApiCompat::defaultUpdateURL();
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // A relative text such as "update" passes isValid(), so scheme and host are required too.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        openUrl_(url.toString());
    }
}

}  // namespace veska
