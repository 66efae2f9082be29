#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeskaHub/Hub/HubEffect.h"
#include "VeskaHub/Hub/HubRouter.h"
#include "VeskaHub/Server/HubServer.h"

class QTimer;

namespace veska {

// The owner and driver of the local editor hub: holds the router, opens the Unix-socket server of the
// native-messaging host and the loopback server of the Word add-in, writes the browser host manifests, turns
// the servers' callbacks into router calls, carries out the router's effects (sends through the server that
// owns the connection id, the rest to `onEffect`), and runs the router's tick every 20 ms while finals are
// outstanding.
//
// Thread: the main executor (the Qt GUI thread) only: every operation, every server callback (the servers post
// them there), the tick and each `onEffect` call. Errors: nothing throws; a server that cannot start is logged
// and left absent, a failed manifest installation is skipped silently. Ownership: the service owns its servers
// and its timer; `stop()` (also run by the destructor) closes both servers before it returns.
class HubService {
public:
    using LogSink = std::function<void(const std::string&)>;
    using SocketServerFactory = std::function<std::unique_ptr<HubServer>(const std::string& socketPath)>;
    using WordServerFactory = std::function<std::unique_ptr<HubServer>(std::uint16_t port)>;
    using Ranges = std::vector<std::vector<std::int64_t>>;

    enum class ManifestInstallation { on, off };

    // What the service is built from; the shell passes the real servers and clock, tests pass fakes.
    struct Services {
        SocketServerFactory socketServer;
        WordServerFactory wordServer;
        // Where the socket server listens when the service is made without a path (empty: nowhere known, so
        // the socket server's start fails and is logged).
        std::string defaultSocketPath;
        // Writes the browser host manifests; called by start() before any server opens, when installation is
        // on. Must not fail loudly.
        std::function<void()> installManifest;
        // Milliseconds of a monotonic clock (the program's injected clock).
        std::function<std::uint64_t()> nowMs;
        // The application id of the window the user works in, asked once per routed final.
        std::function<std::optional<std::string>()> frontmostApplicationId;
        // The hub's own lines (start failures, stalled writes); not meant for the diagnostic log file.
        LogSink log;
    };

    // The tick's interval while finals are outstanding.
    static constexpr int tickIntervalMs = 20;

    HubService(std::optional<std::string> socketPath, std::string version, ManifestInstallation manifest,
               Services services);
    ~HubService();
    HubService(const HubService&) = delete;
    HubService& operator=(const HubService&) = delete;

    // Opens the hub: the manifest (when on), then the socket server, then the Word server. Does nothing while
    // either server runs; a server that fails stays absent and the other is still tried.
    void start();
    // Closes both servers, ends the tick and forgets every connection and routed take (a fresh router with the
    // same version). No effect is delivered for finals still outstanding.
    void stop();
    // Offers a take's final to the newest focused editor of the frontmost application's kind; true when it was
    // sent. False, without asking for the frontmost application, while the hub is closed.
    bool routeFinal(const std::string& takeId, const std::string& text, const Ranges& uncertain);

    // Receives every effect but sends (done, showBubble, closeBubble), after the take id left the pending set.
    std::function<void(const HubEffect&)> onEffect;
    // Replaceable source of the frontmost application's id; starts as the services' one.
    std::function<std::optional<std::string>()> frontmostBundleId;

    const HubRouter& router() const { return router_; }
    HubServer* server() const { return server_.get(); }
    HubServer* wordServer() const { return wordServer_.get(); }
    const std::string& socketPath() const { return socketPath_; }
    // The error text of the Word server's last failed start; absent after one that succeeded.
    const std::optional<std::string>& wordStartError() const { return wordStartError_; }
    const std::set<std::string>& pendingTakeIds() const { return pendingTakeIds_; }
    bool tickRunning() const { return timer_ != nullptr; }

private:
    HubServerCallbacks callbacks();
    void handleConnect(int connectionId);
    void handleMessage(int connectionId, const HubMessage& message);
    void handleDisconnect(int connectionId);
    void execute(const std::vector<HubEffect>& effects);
    void startTimerIfNeeded();
    void stopTimer();
    void tick();

    HubRouter router_;
    std::unique_ptr<HubServer> server_;
    std::unique_ptr<HubServer> wordServer_;
    std::string socketPath_;
    ManifestInstallation manifest_;
    std::unique_ptr<QTimer> timer_;
    std::set<std::string> pendingTakeIds_;
    std::optional<std::string> wordStartError_;
    Services services_;
    // Callbacks already queued on the main executor when the service goes check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veska
