#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeskaUiModel/Platform/RelaunchSpawner.h"
#include "VeskaUiModel/Platform/TrustProbe.h"
#include "VeskaUiModel/TrustRelaunch/TrustRelaunch.h"

namespace veska {

// Restarts the program once when a trust grant arrives while it runs (the key listener and the insertion only see
// new trust in a fresh process): armed at launch unless both grants were held then or this process is the
// relaunched one, it samples the grants every 2 s (and whenever the permissions are refreshed) and, once a new
// grant is held, no take is busy and the bubble is hidden, starts the relaunch helper and asks the program to quit.
// Each change of the grants is logged once. A test run never arms.
//
// Thread: GUI thread. The probe and the spawner must outlive the watcher; samples that come back after it is gone
// are dropped.
class TrustRelaunchWatcher {
public:
    enum class Run { normal, test };
    enum class Process { first, relaunched };

    struct Hooks {
        std::function<void(const std::string&)> log;
        // The take is idle, done or failed (any other state, waiting included, is busy).
        std::function<bool()> takeIdle;
        std::function<bool()> bubbleHidden;
        // Asks the program to end as the Quit action does.
        std::function<void()> quit;
    };

    TrustRelaunchWatcher(TrustProbe& probe, RelaunchSpawner& spawner, Hooks hooks, Run run, Process process,
                         std::chrono::milliseconds pollInterval = std::chrono::milliseconds(2000));
    ~TrustRelaunchWatcher();
    TrustRelaunchWatcher(const TrustRelaunchWatcher&) = delete;
    TrustRelaunchWatcher& operator=(const TrustRelaunchWatcher&) = delete;

    // Samples the launch trust, logs it and arms the poll when the rules say so. Once, at launch.
    void watchForTrust();
    // The check: samples the grants afresh and relaunches when the rules allow. Does nothing unless armed.
    void relaunchIfTrustArrived();

    bool armed() const { return poll_ != nullptr; }
    bool relaunchScheduled() const { return relaunchScheduled_; }
    const std::optional<TrustRelaunch::Trust>& trustAtLaunch() const { return trustAtLaunch_; }

private:
    struct Alive {};

    void launchSampled(TrustRelaunch::Trust trust);
    void decide(TrustRelaunch::Trust now);

    TrustProbe& probe_;
    RelaunchSpawner& spawner_;
    Hooks hooks_;
    Run run_;
    Process process_;
    std::chrono::milliseconds pollInterval_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    std::optional<TrustRelaunch::Trust> trustAtLaunch_;
    std::optional<TrustRelaunch::Trust> trustLastSeen_;
    std::unique_ptr<QTimer> poll_;
    bool sampling_ = false;
    bool relaunchScheduled_ = false;
};

}  // namespace veska
