/*
 * Requests the server's status document and turns usable answers into store changes. The triggers
 * end in checkNow(), which stamps the time, remembers the server asked and starts request() under
 * a new generation; request() passes its result to handleStatus(), which drops superseded answers.
 * A new outdated notice put in the store comes back through apiOutdatedChanged, and the alert is
 * raised there. The coroutines and the monitor callbacks hold a weak reference to alive_ and test
 * it after their waits, before they use the watch.
 */
#include "VeskaApp/Watchers/ApiWatch.h"

#include <QObject>

#include <exception>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/ServerStatus.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaNet/Http/HttpGetClient.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUiModel/Platform/NetworkPathMonitor.h"
#include "VeskaUiModel/Platform/WakeNotifier.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"

namespace veska {

namespace api_watch_detail {

// The count must not be negative, or the unsigned result would wrap; 600 s gives 600,000,000,000
// ns.
std::uint64_t nanosecondsOf(std::chrono::seconds duration) {
    return static_cast<std::uint64_t>(duration.count()) * 1000000000ULL;
}

// An error text with a line break would look like two log lines, the second one unstamped.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace api_watch_detail

ApiWatch::ApiWatch(AppStore& store, LogSink log, asio::any_io_executor main, VeskaClock& clock,
                   std::optional<Url> serverOverride, Alerts alerts, UpdateAlert alert)
    : store_(store),
      log_(std::move(log)),
      main_(std::move(main)),
      clock_(clock),
      serverOverride_(std::move(serverOverride)),
      alerts_(alerts),
      alert_(std::move(alert)) {}

// Both connections capture a bare this without a context object, so the store, which outlives the
// watch, would go on calling them if they were not cut here.
ApiWatch::~ApiWatch() {
    QObject::disconnect(settingsConnection_);
    QObject::disconnect(outdatedConnection_);
}

void ApiWatch::start(NetworkPathMonitor& network, WakeNotifier& wake) {
    // Runs first so that checkedBase_ and lastCheckNs_ are set before the triggers connected below
    // compare against them.
    checkNow();
    periodicTask_ = ScopedTask(Task::spawn(main_, periodic(this, alive_)));
    std::weak_ptr<Alive> alive = alive_;
    wake.start([this, alive] {
        if (alive.lock()) {
            checkNow();
        }
    });
    network.start([this, alive] {
        if (alive.lock()) {
            handlePathUpdate();
        }
    });
    settingsConnection_ =
        QObject::connect(&store_, &AppStore::settingsChanged, [this] { serverSettingMayHaveChanged(); });
    outdatedConnection_ = QObject::connect(&store_, &AppStore::apiOutdatedChanged, [this] {
        // A withdrawn notice is empty here and raises no alert.
        if (const auto& notice = store_.apiOutdated()) {
            notifyOutdatedIfNeeded(*notice);
        }
    });
}

void ApiWatch::checkNow() {
    // Stamped when the request begins, not when it is answered, so a check that fails still counts
    // as recent for checkAtTakeStart().
    lastCheckNs_ = clock_.nowNanoseconds();
    checkedBase_ = ServerChoice::base(serverOverride_, store_.settings().serverURL).toString();
    StatusRequest status = ServerChoice::statusRequest(serverOverride_, store_.settings().serverURL);
    status.timeout = requestTimeout;
    // The task is not kept, so a newer check does not cancel this one; the raised generation makes
    // its answer stale instead.
    Task::spawn(main_, request(this, std::move(status), ++generation_, alive_));
}

// A check begun 599 s ago is recent enough, one begun exactly 600 s ago is repeated, and without
// an earlier check one is sent at once.
void ApiWatch::checkAtTakeStart() {
    // The clock is monotonic, so the difference never goes negative.
    if (lastCheckNs_ && clock_.nowNanoseconds() - *lastCheckNs_ < api_watch_detail::nanosecondsOf(takeStartFreshness)) {
        return;
    }
    checkNow();
}

void ApiWatch::notifyOutdatedIfNeeded(const ApiInfo& info) {
    if (didShowAlertThisLaunch_ || alerts_ == Alerts::never) {
        return;
    }
    // Set before the callback runs, so a notice that arrives while the alert is open cannot raise
    // a second one.
    didShowAlertThisLaunch_ = true;
    if (alert_) {
        alert_(info);
    }
}

void ApiWatch::handlePathUpdate() {
    if (isFirstPathUpdate_) {
        isFirstPathUpdate_ = false;
        return;
    }
    // Replaces the wait already under way: a report 4 s into the 10 s starts them over, and a
    // burst leads to one check.
    pathDebounceTask_ = ScopedTask(Task::spawn(main_, debounced(this, alive_)));
}

void ApiWatch::serverSettingMayHaveChanged() {
    // The old server's verdict (an outdated notice blocks takes) says nothing about the new one.
    if (ServerChoice::base(serverOverride_, store_.settings().serverURL).toString() != checkedBase_) {
        checkNow();
    }
}

Awaitable<void> ApiWatch::request(ApiWatch* watch, StatusRequest status, std::uint64_t generation,
                                  std::weak_ptr<Alive> alive) {
    // Both stay empty when the request is cancelled, so nothing is logged and handleStatus()
    // returns at once.
    std::optional<HttpGetResponse> response;
    std::optional<std::string> failure;
    try {
        const HttpGetClient client({}, std::chrono::duration_cast<std::chrono::milliseconds>(status.timeout));
        response = co_await client.get(status.url, status.headers);
    } catch (const CancelledError&) {
        // Nobody waits for this check any more.
    } catch (const std::exception& error) {
        // A transport failure or a time-out: nothing changes until the next trigger, but the log says why, or
        // a certificate the system refuses would look like a service that never answers.
        failure = error.what();
    }
    // The watch may have been destroyed during the await, so nothing may be read through its
    // pointer before this test.
    if (!alive.lock()) {
        co_return;
    }
    if (failure) {
        watch->log_("api-watch: status check failed (" + api_watch_detail::oneLine(*failure) + ")");
    }
    watch->handleStatus(generation, response);
}

void ApiWatch::handleStatus(std::uint64_t generation, const std::optional<HttpGetResponse>& response) {
    if (!response) {
        return;
    }
    if (generation != generation_) {
        log_("api-watch: answer to an earlier request ignored");
        return;
    }
    // An answer that cannot be used, here or at the decoding below, returns before the store is
    // touched, so the earlier languages and verdict stand.
    if (response->status != 200 || response->body.empty()) {
        log_("api-watch: HTTP " + std::to_string(response->status));
        return;
    }
    auto decoded = ServerStatus::decode(response->body);
    if (!decoded) {
        log_("api-watch: HTTP 200");
        return;
    }
    const ServerStatus& status = decoded.value();
    // A missing or empty list keeps the languages already stored.
    if (status.langs && !status.langs->empty()) {
        store_.setServerLanguages(*status.langs);
    }
    // A document without an api entry is logged as major 1; this number serves the log line alone,
    // as the verdict is worked out from the whole status.
    const std::int64_t major = status.api ? status.api->major() : 1;
    log_("api-watch: HTTP 200, major=" + std::to_string(major));
    const ApiCompat::Verdict verdict = ApiCompat::verdict(status);
    if (const auto* outdated = std::get_if<ApiCompat::Outdated>(&verdict)) {
        // An equal notice is not written again, while a usable answer that is no longer outdated
        // withdraws the stored one below.
        if (!store_.apiOutdated() || !(*store_.apiOutdated() == outdated->info)) {
            store_.setApiOutdated(outdated->info);
        }
    } else if (store_.apiOutdated()) {
        store_.setApiOutdated(std::nullopt);
    }
}

Awaitable<void> ApiWatch::periodic(ApiWatch* watch, std::weak_ptr<Alive> alive) {
    // Taken before the first sleep because the clock outlives the watch, whose pointer may dangle
    // after any sleep until alive has been tested.
    VeskaClock* clock = &watch->clock_;
    for (;;) {
        co_await clock->sleep(api_watch_detail::nanosecondsOf(periodicInterval));
        if (!alive.lock()) {
            co_return;
        }
        watch->checkNow();
    }
}

Awaitable<void> ApiWatch::debounced(ApiWatch* watch, std::weak_ptr<Alive> alive) {
    VeskaClock* clock = &watch->clock_;
    co_await clock->sleep(api_watch_detail::nanosecondsOf(pathDebounce));
    // A wait replaced by a newer network report can end while the watch still lives, so alive
    // alone would not stop its check.
    const bool cancelled = co_await Task::isCurrentCancelled();
    if (cancelled || !alive.lock()) {
        co_return;
    }
    watch->checkNow();
}

}  // namespace veska
