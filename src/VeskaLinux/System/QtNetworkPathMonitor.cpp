#include "VeskaLinux/System/QtNetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QTimer>

namespace veska {

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject* parent) : QObject(parent) {}

void QtNetworkPathMonitor::start(std::function<void()> onUpdate) {
    onUpdate_ = std::move(onUpdate);
    const auto report = [this] {
        if (onUpdate_) {
            onUpdate_();
        }
    };
    // The backend gives no report of the path it found at start; the first one is made here, after start()
    // returned, as the listener expects.
    QTimer::singleShot(0, this, report);
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        return;
    }
    reportsChanges_ = true;
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, report);
}

}  // namespace veska
