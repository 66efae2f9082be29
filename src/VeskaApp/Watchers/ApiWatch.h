#pragma once

#include <QMetaObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/ScopedTask.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaUiModel/ServerChoice/StatusRequest.h"

namespace veska {

class AppStore;
class NetworkPathMonitor;
class WakeNotifier;
struct HttpGetResponse;

// Keeps two facts about the dictation service fresh in the store: the languages it offers and whether it has
// moved to an API major this client does not speak (which blocks new takes). It asks for the status document at
// start, every 6 hours, after each wake, 10 s after the last of a burst of network changes, at a take's start when
// the last check is 10 minutes old, when the settings find no languages, and whenever the server the settings
// name changes. Once per launch (never in a test run) an outdated verdict offers the update alert.
//
// Checks are not serialised, but each request carries a generation: only the answer to the latest request is
// acted on, so a slow answer from before cannot overwrite newer state (or a server the user has left); such an
// answer is logged as ignored.
//
// Thread: GUI thread (the main executor) for every call and callback; each request runs on an event loop of its
// own and its answer is handed back to the main executor. Every failed check logs one line with its reason
// (a refused certificate, a time-out), and so does every answer. The store, clock, monitor and notifier must outlive
// the watch; tasks it leaves behind do nothing once it is gone.
class ApiWatch {
public:
    using LogSink = std::function<void(const std::string&)>;
    // Shows the update alert for the notice; its button opens the update page.
    using UpdateAlert = std::function<void(const ApiInfo&)>;
    enum class Alerts { shown, never };

    static constexpr std::chrono::seconds periodicInterval{21600};
    static constexpr std::chrono::seconds takeStartFreshness{600};
    static constexpr std::chrono::seconds pathDebounce{10};
    static constexpr std::chrono::seconds requestTimeout{5};

    ApiWatch(AppStore& store, LogSink log, asio::any_io_executor main, VeskaClock& clock,
             std::optional<Url> serverOverride, Alerts alerts, UpdateAlert alert);
    ~ApiWatch();
    ApiWatch(const ApiWatch&) = delete;
    ApiWatch& operator=(const ApiWatch&) = delete;

    // The first check, then the triggers: the 6 h timer, the wakes, the network changes (whose first report
    // describes the network found at start and is ignored), the server setting and the outdated notice. Once.
    void start(NetworkPathMonitor& network, WakeNotifier& wake);
    // Sends one status request now.
    void checkNow();
    // A check unless the last one began less than takeStartFreshness ago.
    void checkAtTakeStart();
    // The update alert, unless it was shown in this process already or alerts are never shown.
    void notifyOutdatedIfNeeded(const ApiInfo& info);

    // The generation of the latest request (0 before the first).
    std::uint64_t requestGeneration() const { return generation_; }

private:
    struct Alive {};

    void handlePathUpdate();
    void serverSettingMayHaveChanged();
    void handleStatus(std::uint64_t generation, const std::optional<HttpGetResponse>& response);
    static Awaitable<void> request(ApiWatch* watch, StatusRequest request, std::uint64_t generation,
                                   std::weak_ptr<Alive> alive);
    static Awaitable<void> periodic(ApiWatch* watch, std::weak_ptr<Alive> alive);
    static Awaitable<void> debounced(ApiWatch* watch, std::weak_ptr<Alive> alive);

    AppStore& store_;
    LogSink log_;
    asio::any_io_executor main_;
    VeskaClock& clock_;
    std::optional<Url> serverOverride_;
    Alerts alerts_;
    UpdateAlert alert_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    std::optional<std::uint64_t> lastCheckNs_;
    std::uint64_t generation_ = 0;
    std::string checkedBase_;
    ScopedTask periodicTask_;
    ScopedTask pathDebounceTask_;
    bool didShowAlertThisLaunch_ = false;
    bool isFirstPathUpdate_ = true;
    QMetaObject::Connection settingsConnection_;
    QMetaObject::Connection outdatedConnection_;
};

}  // namespace veska
