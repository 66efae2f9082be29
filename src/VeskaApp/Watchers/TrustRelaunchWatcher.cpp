/*
 * Takes one sample of the grants at launch as the baseline, then polls and lets the TrustRelaunch
 * rules compare it with each newer sample. The timer doubles as the armed state: it exists from
 * launchSampled() until decide() commits to a relaunch, and without it checks and late answers do
 * nothing. Sample callbacks test a weak reference to alive_ before they use the watcher.
 */
#include "VeskaApp/Watchers/TrustRelaunchWatcher.h"

namespace veska {

namespace trust_watcher_detail {

std::string yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace trust_watcher_detail

TrustRelaunchWatcher::TrustRelaunchWatcher(TrustProbe& probe, RelaunchSpawner& spawner, Hooks hooks, Run run,
                                           Process process, std::chrono::milliseconds pollInterval)
    : probe_(probe),
      spawner_(spawner),
      hooks_(std::move(hooks)),
      run_(run),
      process_(process),
      pollInterval_(pollInterval) {}

TrustRelaunchWatcher::~TrustRelaunchWatcher() = default;

void TrustRelaunchWatcher::watchForTrust() {
    if (run_ == Run::test) {
        return;
    }
    std::weak_ptr<Alive> alive = alive_;
    probe_.sample([this, alive](TrustRelaunch::Trust trust) {
        if (alive.lock()) {
            launchSampled(trust);
        }
    });
}

void TrustRelaunchWatcher::launchSampled(TrustRelaunch::Trust trust) {
    using trust_watcher_detail::yesNo;
    trustAtLaunch_ = trust;
    const bool relaunched = process_ == Process::relaunched;
    const bool arms = TrustRelaunch::arms(trust, relaunched);
    hooks_.log("trust watcher: ax=" + yesNo(trust.accessibility) + " post=" + yesNo(trust.postEvent) +
               " at launch, relaunched=" + yesNo(relaunched) + ", armed=" + yesNo(arms));
    if (!arms) {
        return;
    }
    // Seeds the change log, so a first poll that finds the same grants logs nothing.
    trustLastSeen_ = trust;
    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(pollInterval_);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { relaunchIfTrustArrived(); });
    poll_->start();
}

void TrustRelaunchWatcher::relaunchIfTrustArrived() {
    // One sample at a time: a probe slower than the poll must not pile requests up.
    if (run_ == Run::test || !poll_ || sampling_) {
        return;
    }
    sampling_ = true;
    std::weak_ptr<Alive> alive = alive_;
    probe_.sample([this, alive](TrustRelaunch::Trust now) {
        if (alive.lock()) {
            // Cleared before decide(), whose early returns would otherwise block the later polls.
            sampling_ = false;
            decide(now);
        }
    });
}

void TrustRelaunchWatcher::decide(TrustRelaunch::Trust now) {
    using trust_watcher_detail::yesNo;
    if (!poll_ || !trustAtLaunch_) {
        return;
    }
    if (!trustLastSeen_ || !(*trustLastSeen_ == now)) {
        hooks_.log("trust watcher: ax=" + yesNo(now.accessibility) + " post=" + yesNo(now.postEvent));
        trustLastSeen_ = now;
    }
    TrustRelaunch::Situation situation;
    situation.atLaunch = *trustAtLaunch_;
    situation.now = now;
    situation.isRelaunchedProcess = process_ == Process::relaunched;
    situation.alreadyScheduled = relaunchScheduled_;
    // Asked afresh for each sample: a busy take or a visible bubble only postpones the relaunch,
    // because the timer keeps running and a later tick tries again.
    situation.takeIdle = hooks_.takeIdle();
    situation.bubbleHidden = hooks_.bubbleHidden();
    if (!TrustRelaunch::shouldRelaunch(situation)) {
        return;
    }
    // Not reset anywhere, so a helper that fails to start is not tried again in this process.
    relaunchScheduled_ = true;
    // The check may run inside the timer's own tick: the timer goes later, not here.
    poll_->stop();
    // release() empties poll_ at once, so armed() is false from here on, while the timer object
    // itself waits for the event loop to delete it.
    poll_.release()->deleteLater();
    hooks_.log("accessibility granted while running: relaunching once");
    // The program quits only after the helper has started; on failure it keeps running and logs
    // the reason.
    if (auto started = spawner_.spawn(); !started) {
        hooks_.log("relaunch helper failed");
        hooks_.log("relaunch helper: " + started.error());
        return;
    }
    hooks_.quit();
}

}  // namespace veska
