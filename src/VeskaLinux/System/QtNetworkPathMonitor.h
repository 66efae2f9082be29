#pragma once

#include <QObject>

#include <functional>

#include "VeskaUiModel/Platform/NetworkPathMonitor.h"

namespace veska {

// Network path changes as the toolkit's network information reports them (reachability, and the transport
// medium where the backend knows it). Where no backend loads, only the first report is given.
//
// Thread: GUI thread; the handler runs there.
class QtNetworkPathMonitor final : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit QtNetworkPathMonitor(QObject* parent = nullptr);

    // Whether a backend reports changes; known once start() ran.
    bool reportsChanges() const { return reportsChanges_; }

    void start(std::function<void()> onUpdate) override;

private:
    std::function<void()> onUpdate_;
    bool reportsChanges_ = false;
};

}  // namespace veska
