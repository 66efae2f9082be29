#pragma once

#include <QObject>

#include <functional>

#include "VeskaUiModel/Platform/WakeNotifier.h"

namespace veska {

// Wakes as the login manager reports them: "PrepareForSleep" with false on "org.freedesktop.login1.Manager",
// on the system bus. Where there is no system bus the notifier stays silent (as NoWakeNotifier would).
//
// Thread: GUI thread; the handler runs there.
class LogindWakeNotifier final : public QObject, public WakeNotifier {
    Q_OBJECT
public:
    explicit LogindWakeNotifier(QObject* parent = nullptr);

    // False when the system bus could not be reached; the handler is then never called.
    bool connected() const { return connected_; }

    void start(std::function<void()> onWake) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> onWake_;
    bool connected_ = false;
};

}  // namespace veska
