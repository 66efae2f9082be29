/*
 * Runs the editor hub on the main executor by joining two servers to one router. Server callbacks
 * become router calls, and execute() carries out the effects the router returns: sends go back to
 * a server, the others to onEffect. routeFinal() sends a take's final and remembers its id in
 * pendingTakeIds_; while that set has entries, a timer keeps calling the router's tick, and
 * execute() stops the timer once the set is empty.
 */
#include "VeskaApp/Hub/HubService.h"

#include <QTimer>

#include <cerrno>

#include "VeskaHub/WebSocket/HubWordChannel.h"

namespace veska {

// Members are initialised in declaration order, so socketPath_ reads the default path before
// services is moved into services_. The body must use services_, since the parameter has been
// moved from by then.
HubService::HubService(std::optional<std::string> socketPath, std::string version, ManifestInstallation manifest,
                       Services services)
    : router_(std::move(version)),
      socketPath_(socketPath ? std::move(*socketPath) : services.defaultSocketPath),
      manifest_(manifest),
      services_(std::move(services)) {
    frontmostBundleId = services_.frontmostApplicationId;
}

HubService::~HubService() {
    *alive_ = false;
    stop();
}

HubServerCallbacks HubService::callbacks() {
    // The servers post every callback to the main executor; one that was queued when the service went is
    // dropped here.
    std::weak_ptr<bool> alive = alive_;
    // The lock fails once the flag is destroyed, and the flag's value covers the time while the
    // destructor runs. Each callback asks this before it touches the service.
    auto live = [alive] {
        const auto still = alive.lock();
        return still && *still;
    };
    HubServerCallbacks callbacks;
    callbacks.onConnect = [this, live](int id) {
        if (live()) {
            handleConnect(id);
        }
    };
    callbacks.onMessage = [this, live](int id, HubMessage message) {
        if (live()) {
            handleMessage(id, message);
        }
    };
    callbacks.onDisconnect = [this, live](int id) {
        if (live()) {
            handleDisconnect(id);
        }
    };
    callbacks.onStall = [this, live](int id) {
        if (live() && services_.log) {
            // The second number is the error code: on Linux, connection 3 gives "hub write
            // stalled: 3 11".
            services_.log("hub write stalled: " + std::to_string(id) + " " + std::to_string(EAGAIN));
        }
    };
    return callbacks;
}

void HubService::start() {
    if (server_ || wordServer_) {
        return;
    }
    if (manifest_ == ManifestInstallation::on && services_.installManifest) {
        services_.installManifest();
    }

    if (services_.socketServer) {
        std::unique_ptr<HubServer> socket = services_.socketServer(socketPath_);
        // Callbacks are set before start(), so a connection accepted right away already has its
        // handler.
        socket->setCallbacks(callbacks());
        Result<Ok, std::string> started = socket->start();
        if (started) {
            // Stored only after a successful start, so a non-null server_ means one that started;
            // routeFinal() and start() rely on this.
            server_ = std::move(socket);
        } else {
            if (services_.log) {
                services_.log("Veska hub: socket start failed: " + started.error());
            }
            socket->stop();
        }
    }

    if (services_.wordServer) {
        std::unique_ptr<HubServer> word = services_.wordServer(HubWordChannel::port);
        word->setCallbacks(callbacks());
        Result<Ok, std::string> started = word->start();
        if (started) {
            wordServer_ = std::move(word);
            wordStartError_.reset();
        } else {
            wordStartError_ = started.error();
            if (services_.log) {
                services_.log("hub word channel: " + started.error());
            }
            word->stop();
        }
    }
}

void HubService::stop() {
    // The timer goes first, so no tick can reach the router while the servers close.
    stopTimer();
    pendingTakeIds_.clear();
    if (server_) {
        server_->stop();
        server_.reset();
    }
    if (wordServer_) {
        wordServer_->stop();
        wordServer_.reset();
    }
    router_ = HubRouter(router_.appVersion);
}

bool HubService::routeFinal(const std::string& takeId, const std::string& text, const Ranges& uncertain) {
    if (!server_ && !wordServer_) {
        return false;
    }
    const std::uint64_t now = services_.nowMs();
    const std::optional<std::string> frontmost = frontmostBundleId ? frontmostBundleId() : std::nullopt;
    const HubFinalDecision decision = router_.routeFinal(takeId, text, uncertain, frontmost, now);
    const std::optional<HubEffect> send = HubRouter::finalEffect(decision, takeId, text, uncertain);
    // No effect means no editor takes this final; nothing is recorded, and the caller keeps the
    // text.
    if (!send) {
        return false;
    }
    execute({*send});
    // The id must be in the set before startTimerIfNeeded(), which does nothing while the set is
    // empty.
    pendingTakeIds_.insert(takeId);
    startTimerIfNeeded();
    return true;
}

void HubService::handleConnect(int connectionId) { router_.connected(connectionId, services_.nowMs()); }

void HubService::handleMessage(int connectionId, const HubMessage& message) {
    execute(router_.received(message, connectionId, services_.nowMs()));
}

void HubService::handleDisconnect(int connectionId) { execute(router_.disconnected(connectionId)); }

void HubService::execute(const std::vector<HubEffect>& effects) {
    for (const HubEffect& effect : effects) {
        if (const auto* send = effect.as<HubEffect::Send>()) {
            // Both servers share one router, so the connection id alone tells which of them owns
            // the connection. A send for a server that is absent is dropped.
            HubServer* owner = HubWordChannel::isWordConnection(send->connectionId) ? wordServer_.get() : server_.get();
            if (owner != nullptr) {
                owner->send(send->message, static_cast<int>(send->connectionId));
            }
            continue;
        }
        std::string takeId;
        if (const auto* done = effect.as<HubEffect::Done>()) {
            takeId = done->takeId;
        } else if (const auto* show = effect.as<HubEffect::ShowBubble>()) {
            takeId = show->takeId;
        } else if (const auto* close = effect.as<HubEffect::CloseBubble>()) {
            takeId = close->takeId;
        }
        pendingTakeIds_.erase(takeId);
        if (onEffect) {
            onEffect(effect);
        }
    }
    // Tested after the loop, because an onEffect handler may have routed another final meanwhile.
    if (pendingTakeIds_.empty()) {
        stopTimer();
    }
}

void HubService::startTimerIfNeeded() {
    // A running timer serves every outstanding final, so a second take does not start another.
    if (timer_ || pendingTakeIds_.empty()) {
        return;
    }
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(tickIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
    timer_->start();
}

void HubService::stopTimer() {
    if (timer_) {
        // Stopped before it is released, so it cannot fire again while its deletion is pending.
        // timer_ is null at once, and a new timer may start before the old one is gone.
        timer_->stop();
        // A firing may be what called us: let Qt delete the timer once its signal has returned.
        timer_.release()->deleteLater();
    }
}

void HubService::tick() {
    if (pendingTakeIds_.empty()) {
        stopTimer();
        return;
    }
    execute(router_.tick(services_.nowMs()));
}

}  // namespace veska
