#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "VeskaUiModel/Platform/TrustProbe.h"

namespace veska {

// The trust grants on this desktop: accessibility is the session's accessibility bus being enabled (the
// "IsEnabled" property of "org.a11y.Status" on the "org.a11y.Bus" service), read asynchronously on the session
// bus; synthesised input is what the caller says (available on X11, not on Wayland), since no grant governs it.
// No session bus, no accessibility bus or an answer of the wrong type reads as not enabled.
//
// Thread: GUI thread. Samples still pending when the probe is destroyed are dropped.
class A11yBusTrustProbe final : public QObject, public TrustProbe {
    Q_OBJECT
public:
    explicit A11yBusTrustProbe(std::function<bool()> synthesisedInputAvailable, QObject* parent = nullptr);

    void sample(std::function<void(TrustRelaunch::Trust)> done) override;

private:
    std::function<bool()> synthesisedInputAvailable_;
};

}  // namespace veska
