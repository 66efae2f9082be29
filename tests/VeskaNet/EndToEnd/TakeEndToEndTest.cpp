// Whole takes over the real WebSocket transport against the stand-in dictation service
// (tools/standin/veska_standin.py, Python websockets), which records every frame it received. The takes every
// transport must carry alike are the shared contract's (TakeEndToEndContract.h), instantiated at the end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "TestSupport/NetTransportHarness.h"
#include "TestSupport/PeerProcess.h"
#include "TestSupport/StandInService.h"
#include "TestSupport/TakeEndToEndContract.h"
#include "TestSupport/TestCertificates.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/ScaledVeskaClock.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaCore/Transport/VeskaRNG.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"
#include "VeskaTesting/FixedRNG.h"

namespace veska {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;
using testkit::freshDirectory;
using testkit::StandIn;

// Takes below are spoken in whole multiples of this, so n frames of speech should reach the
// service as sequence numbers 0 to n - 1 and n * kFrame samples.
constexpr std::size_t kFrame = VeskaTakeController::frameSamples;
// The clock of the runs that wait on the take's own timers: the connect deadline's 10 s pass in 1 s.
constexpr std::uint64_t kFastTimers = 10;

// The frame numbers a connection should have recorded: sequence(3) is {0, 1, 2}, and a count of
// zero gives an empty list. Compared with ElementsAreArray, a gap, a duplicate or a swapped pair
// fails the test.
std::vector<std::int64_t> sequence(std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    return values;
}

// The record must already hold "frames", since operator[] on a const json cannot insert a missing
// key. A value that is not an array of numbers makes get throw, so it never passes for an empty
// list.
std::vector<std::int64_t> framesOf(const json& connection) {
    return connection["frames"].get<std::vector<std::int64_t>>();
}

// Where the controller's connections run: each on a loop of its own, or on the controller's own io_context
// (as the program runs them).
enum class ConnectionLoop { own, controllers };

// A controller on a real transport, driven from the test thread with a bound on every wait. Its clock is the
// real one, or one that many times faster for a run that goes through the take's own timers (the connect
// deadline) end to end: their behaviour itself is the take machine's and the controller's tests' to pin down
// under virtual time.
class TakeRun {
    asio::io_context io_;  // first: everything below runs on it and goes before it

public:
    // `wrap` may put a decorator around each network transport the controller makes.
    explicit TakeRun(const StandIn& service, std::optional<std::filesystem::path> recordings = std::nullopt,
                     RetentionPolicy policy = RetentionPolicy::untilText,
                     std::function<std::shared_ptr<VeskaTransport>(std::shared_ptr<VeskaTransport>)> wrap = {},
                     ConnectionLoop connectionLoop = ConnectionLoop::own, std::uint64_t timeScale = 1)
        : TakeRun(service.origin(), TlsOptions{}, {}, std::move(recordings), policy, std::move(wrap), connectionLoop,
                  timeScale) {}
    // Against any origin ("wss" too), trusting as `tls` says, with the controller's failures going to `reporter`.
    TakeRun(const Url& origin, TlsOptions tls, ControllerFailureReporter reporter,
            std::optional<std::filesystem::path> recordings = std::nullopt,
            RetentionPolicy policy = RetentionPolicy::untilText,
            std::function<std::shared_ptr<VeskaTransport>(std::shared_ptr<VeskaTransport>)> wrap = {},
            ConnectionLoop connectionLoop = ConnectionLoop::own, std::uint64_t timeScale = 1)
        : clock_(timeScale > 1 ? std::shared_ptr<VeskaClock>(std::make_shared<ScaledVeskaClock>(
                                     std::make_shared<SystemVeskaClock>(), timeScale))
                               : std::make_shared<SystemVeskaClock>()) {
        // Without a folder the store stays null and the controller is given that null, so only
        // tests that pass `recordings` may use take.store.
        if (recordings) {
            store = std::make_shared<FileManagerRecordingStore>(*recordings, io_.get_executor());
        }
        // The factory captures copies, this shared counter among them, and not the TakeRun itself,
        // so calling it never depends on the address or the lifetime of this object.
        auto made = transportsMade;
        const asio::any_io_executor network = io_.get_executor();
        // Each call stands for one connection attempt, and the count goes up before the transport
        // is built. The same TLS options are copied into each new transport.
        auto factory = [made, wrap, connectionLoop, network, tls]() -> std::shared_ptr<VeskaTransport> {
            *made += 1;
            // Given io_'s executor, the transport does its work only while the test thread pumps
            // the loop in runUntil or the destructor.
            auto transport = connectionLoop == ConnectionLoop::controllers
                                 ? std::make_shared<NetWebSocketTransport>(network, tls)
                                 : std::make_shared<NetWebSocketTransport>(tls);
            // An empty std::function converts to false, so a run without a decorator gets the
            // network transport itself.
            return wrap ? wrap(transport) : transport;
        };
        // Paragraph text is requested for every run here, which is what paraAwaited_ relies on. If
        // this argument changes, that flag has to change with it, or ended() waits for a result
        // that never comes.
        controller = std::make_unique<VeskaTakeController>(
            io_.get_executor(), origin, "veska-e2e/1", factory, clock_,
            std::make_shared<testkit::FixedRNG>(testkit::FixedRNG::Rule::floorDelay), store, policy,
            VeskaTakeController::ParaRequest::requested, std::move(reporter));
        // The stream is obtained before the constructor returns, so a test cannot start a take
        // ahead of it. The collector then appends to `changes` through a raw pointer, which ties
        // it to this object's address and lifetime.
        auto events = get(controller->events());
        collector_ = Task::spawn(io_.get_executor(), collect(std::move(events), &changes));
    }
    // The order matters. Shutdown needs the loop pumped and the controller alive; the collector is
    // cancelled once the controller is gone; and the last 100 ms of pumping let cancelled
    // coroutines unwind while `changes` and io_ still exist. The restart is needed because a loop
    // that ran out of work stays stopped.
    ~TakeRun() {
        run(controller->shutdown());
        controller.reset();
        collector_.cancel();
        io_.restart();
        io_.run_for(std::chrono::milliseconds(100));
    }

    std::shared_ptr<FileManagerRecordingStore> store;
    std::unique_ptr<VeskaTakeController> controller;
    // In order of arrival. Only the collector appends, and it runs on io_, which the test thread
    // alone pumps, so the predicates can read the list without a lock.
    std::vector<TakeStateChange> changes;
    // Connection attempts the controller made (transports it asked the factory for).
    std::shared_ptr<int> transportsMade = std::make_shared<int>(0);

    // Spawns the operation on the loop and pumps until its task is finished. On a timeout the
    // ASSERT records a fatal failure but returns from this function only, so the calling test
    // carries on to its next line.
    void run(Awaitable<void> operation, std::chrono::seconds limit = std::chrono::seconds(30)) {
        Task task = Task::spawn(io_.get_executor(), std::move(operation));
        ASSERT_TRUE(runUntil([&] { return task.isFinished(); }, limit)) << "operation did not finish in time";
    }
    // Turns an awaitable with a value into one without, so that run can drive it: keep() emplaces
    // the awaited value into the local optional, which spares T a default constructor.
    template <typename T>
    T get(Awaitable<T> operation) {
        std::optional<T> result;
        run(keep(std::move(operation), &result));
        return std::move(*result);
    }

    // Pumps the loop in slices of 10 ms and tests `done` between them, first of all before any
    // pumping. As `done` is never called from inside a handler, it may itself pump the loop, as
    // predicates calling state() do. A predicate that stays false makes this a plain wait of
    // `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // An io_context that ran out of work is stopped, and run_for would then return at once
            // without looking at newly posted handlers; restart clears that.
            io_.restart();
            io_.run_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Until the take completed and (when paragraph text was announced) its paragraph result came, or it failed
    // or parked.
    bool runToEnd(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return runUntil([&] { return ended(); }, limit);
    }

    // Hands over all the audio in one append and stops straight after. No step waits for a
    // particular take state, so the scenario decides how much of the audio is still unsent when
    // the stop comes.
    void startAndSpeak(std::size_t frames) {
        run(controller->startTake(std::nullopt, std::nullopt));
        run(controller->appendAudio(speech(frames * kFrame)));
        run(controller->stopTake());
    }

    // A sawtooth with a period of 64 samples: sample 0 is -6400, sample 63 is 63 * 200 - 6400 =
    // 6200, and sample 64 is back at -6400. All values fit in 16 bits, so the cast loses nothing.
    static std::vector<std::int16_t> speech(std::size_t samples) {
        std::vector<std::int16_t> values(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            values[i] = static_cast<std::int16_t>((i % 64) * 200 - 6400);
        }
        return values;
    }

    // Counts every completion, whereas finalText() stops at the first; a take that completed twice
    // shows up only here.
    std::size_t completions() const {
        return static_cast<std::size_t>(
            std::count_if(changes.begin(), changes.end(),
                          [](const TakeStateChange& change) { return change.is<TakeStateChange::Completed>(); }));
    }

    // The text of the first completion, or nullopt while the take has not completed. It reads the
    // collected changes and does not pump the loop.
    std::optional<std::string> finalText() const {
        for (const auto& change : changes) {
            if (const auto* completed = change.as<TakeStateChange::Completed>()) {
                return completed->finalText;
            }
        }
        return std::nullopt;
    }
    // The pointer leads into `changes`, so it must be used before the loop is pumped again: an
    // appended change can reallocate the vector. It is null until a paragraph result has arrived.
    const ParaResult* paraResult() const {
        for (const auto& change : changes) {
            if (const auto* para = change.as<TakeStateChange::ParaEnded>()) {
                return &para->result;
            }
        }
        return nullptr;
    }
    // Searches the whole history, so a passing state such as a retry is still found after the take
    // has moved on to Done.
    bool sawState(const std::function<bool(const TakeState&)>& test) const {
        for (const auto& change : changes) {
            if (const auto* changed = change.as<TakeStateChange::StateChanged>(); changed && test(changed->to)) {
                return true;
            }
        }
        return false;
    }
    // Asks the controller for the state of this moment. The call pumps the loop, so `changes` may
    // have grown by the time it returns.
    TakeState state() { return get(controller->currentState()); }

private:
    // Walks the history from the start until a change decides. Failed and ParaEnded end the take,
    // and so does entering Waiting. While a paragraph is awaited, Done is passed over: Recording,
    // Done gives false, and becomes true once ParaEnded follows.
    bool ended() const {
        for (const auto& change : changes) {
            if (change.is<TakeStateChange::Failed>() || change.is<TakeStateChange::ParaEnded>()) {
                return true;
            }
            if (const auto* changed = change.as<TakeStateChange::StateChanged>();
                changed &&
                (changed->to.is<TakeState::Waiting>() || (changed->to.is<TakeState::Done>() && !paraAwaited_))) {
                // Waiting counts as the end without any text. Done gets here only when no
                // paragraph is awaited, and then the completion must have been collected too.
                return finalText().has_value() || changed->to.is<TakeState::Waiting>();
            }
        }
        return false;
    }
    // Static, with the operation taken by value, so the coroutine frame owns what it awaits and
    // refers to nothing of the TakeRun. `result` must outlive the coroutine.
    template <typename T>
    static Awaitable<void> keep(Awaitable<T> operation, std::optional<T>* result) {
        result->emplace(co_await std::move(operation));
    }
    // Ends when the stream yields an empty optional, or when the destructor cancels the task. The
    // stream is a by-value parameter and so lives in the coroutine frame for as long as the loop
    // needs it.
    static Awaitable<void> collect(AsyncStream<TakeStateChange> stream, std::vector<TakeStateChange>* into) {
        for (;;) {
            auto change = co_await stream.next();
            if (!change) {
                break;
            }
            into->push_back(std::move(*change));
        }
    }

    // Declared after the controller, yet already set when the constructor body hands it over,
    // because all members are initialised before the body runs.
    std::shared_ptr<VeskaClock> clock_;
    Task collector_;
    bool paraAwaited_ = true;  // every take here asks for paragraph text
};

// The program runs its connections on the controller's own loop: a take and a replay after a drop arrive whole
// and in order there too.
TEST(TakeEndToEnd, OnTheControllersOwnLoopATakeAndAReplayAfterADropArriveWhole) {
    struct Case {
        const char* name;
        json scenario;
        // How many connections the take should need. Anything above one also means that the last
        // connection is expected to be a replay.
        std::size_t connections;
    };
    // An empty object asks for no misbehaviour. In a "connections" list the entries apply to
    // successive connections, so the second case drops the first connection after eight frames and
    // lets the second one through.
    const Case cases[] = {
        {"plain take", json::object(), 1},
        {"dropped after eight frames", json{{"connections", json::array({{{"drop_after_frames", 8}}, json::object()})}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn service(c.scenario);
        TakeRun take(service, std::nullopt, RetentionPolicy::untilText, {}, ConnectionLoop::controllers);
        take.startAndSpeak(30);
        ASSERT_TRUE(take.runToEnd());

        // runToEnd also returns true for a failed or parked take, so success has to be checked
        // separately.
        EXPECT_TRUE(take.state().is<TakeState::Done>());
        EXPECT_TRUE(take.finalText().has_value());
        ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == c.connections; }));
        const auto connections = service.connections();
        // In the plain case front() and back() are the same record, and both checks then ask for
        // false, since 1 > 1 does not hold.
        EXPECT_EQ(connections.front()["start"]["replay"], false);
        EXPECT_EQ(connections.back()["start"]["replay"], c.connections > 1);
        // Also after the drop the last connection must carry frames 0 to 29: a replay starts again
        // from the first frame and not from frame 8.
        EXPECT_THAT(framesOf(connections.back()), ElementsAreArray(sequence(30)));
        EXPECT_EQ(connections.back()["samples"], 30 * kFrame);
        EXPECT_EQ(connections.back()["stop"], true);
        // 1000 is the normal WebSocket closure, and the reason shows that the client closed
        // because it had its paragraph result.
        EXPECT_EQ(connections.back()["client_close"], json::array({1000, "para"}));
    }
}

TEST(TakeEndToEnd, MaintenanceBusyIsRetriedUntilTheServiceTakesTheStream) {
    // The service announces busy with a wait of 200 ms and then closes with 1013, the registered
    // code for "try again later". The take must treat this as a retry and not as a failure.
    const json busy = {{"busy", {{"retry_after_ms", 200}, {"reason", "maintenance"}}},
                       {"close", json::array({1013, "maintenance"})}};
    StandIn service(json{{"connections", json::array({busy, json::object()})}});
    TakeRun take(service);
    take.startAndSpeak(10);
    ASSERT_TRUE(take.runToEnd());

    // By now the take is over, so the retry can only be found in the history and not in state().
    EXPECT_TRUE(take.sawState([](const TakeState& s) { return s.is<TakeState::RetryingBusy>(); }));
    EXPECT_EQ(take.finalText(), "hello from");
    ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 2; }));
    const auto second = service.connections()[1];
    // Although no text came from the first connection, the second one is marked as a replay and
    // carries all ten frames.
    EXPECT_EQ(second["start"]["replay"], true);
    EXPECT_THAT(framesOf(second), ElementsAreArray(sequence(10)));
}

TEST(TakeEndToEnd, RefusedUpgradesFailWithTheirCodesAndApiInfo) {
    struct Case {
        int reply;
        std::string body;
        std::string code;
        // Empty when the refusal is expected to carry no API info. The test uses this field to
        // tell the two kinds of refusal apart.
        std::optional<std::int64_t> major;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {403, "", "forbidden_origin", std::nullopt, std::nullopt},
        {426, R"({"error":"client_outdated","major":2,"update_url":"https://update.test/get","message":"Update now"})",
         "client_outdated", 2, "Update now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        StandIn service(json{{"connections", json::array({{{"reply", c.reply}, {"body", c.body}}})}});
        TakeRun take(service);
        // No audio is needed: the refusal comes in the answer to the upgrade, and the take is
        // expected to have failed once startTake is finished.
        take.run(take.controller->startTake(std::nullopt, std::nullopt));
        EXPECT_TRUE(take.state().is<TakeState::Failed>());
        EXPECT_EQ(take.get(take.controller->failureCode()), c.code);
        EXPECT_FALSE(take.get(take.controller->failureIsRetryable()));
        const auto info = take.get(take.controller->failureApiInfo());
        // Comparing the two presences with an ASSERT also protects the lines below: if there is
        // info, c.major holds a value and can be dereferenced.
        ASSERT_EQ(info.has_value(), c.major.has_value());
        if (info) {
            EXPECT_EQ(info->major(), *c.major);
            EXPECT_EQ(info->message(), c.message);
            EXPECT_EQ(info->updateURL(), "https://update.test/get");
        }
    }
}

TEST(TakeEndToEnd, AServiceThatFallsSilentIsLeftAtTheConnectTimeoutAndRetried) {
    // Silent after the upgrade (the start message gets no answer), and an upgrade request never answered.
    for (const char* silence : {"silent", "hold_upgrade"}) {
        SCOPED_TRACE(silence);
        StandIn service(json{{"connections", json::array({{{silence, true}}, json::object()})}});
        TakeRun take(service, std::nullopt, RetentionPolicy::untilText, {}, ConnectionLoop::own, kFastTimers);
        take.startAndSpeak(10);
        ASSERT_TRUE(take.runToEnd(std::chrono::seconds(40)));

        EXPECT_TRUE(take.sawState([](const TakeState& s) { return s.is<TakeState::RetryingOffline>(); }));
        EXPECT_EQ(take.finalText(), "hello from");
        // A record is written when its connection ends, so the retried one can land after the take is over.
        ASSERT_TRUE(take.runUntil([&] {
            // Goes by the connection's own number, counted from 0, and not by the number of
            // records, so the wait works whether or not the silent connection has left a record of
            // its own.
            const auto records = service.connections();
            return !records.empty() && records.back()["conn"] == 1;
        }));
        const auto connections = service.connections();
        EXPECT_THAT(framesOf(connections.back()), ElementsAreArray(sequence(10)));
        EXPECT_EQ(connections.back()["start"]["replay"], true);
    }
}

TEST(TakeEndToEnd, FiveFailedAttemptsParkTheTakeWaitingWithItsRecording) {
    const auto folder = freshDirectory("veska-recordings");
    // The single entry has to answer all five attempts with 503; the service must therefore go on
    // using the last entry of its list.
    StandIn service(json{{"connections", json::array({{{"reply", 503}}})}});
    TakeRun take(service, folder, RetentionPolicy::untilText);
    auto store = take.store;
    take.startAndSpeak(5);
    ASSERT_TRUE(take.runToEnd());

    const auto state = take.state();
    ASSERT_TRUE(state.is<TakeState::Waiting>());
    EXPECT_EQ(state.as<TakeState::Waiting>()->reason, "Connection lost — your recording is waiting");
    // The first attempt counts among the five, so there are four retries before the take parks.
    EXPECT_EQ(service.connections().size(), 5U);
    const auto saved = take.get(store->list());
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_TRUE(saved[0].isWaiting);
    const auto audio = take.get(store->loadAudio(saved[0].id));
    ASSERT_TRUE(audio);
    // The recording is complete although no connection was ever accepted: what is saved does not
    // depend on what was sent.
    EXPECT_EQ(audio->size(), 5 * kFrame);

    // Discarding the parked take deletes its recording whatever the retention.
    take.run(take.controller->discard());
    EXPECT_TRUE(take.get(store->list()).empty());
    std::filesystem::remove_all(folder);
}

// A certificate that fails verification looks like an outage to the take (it retries, then parks), but each
// attempt's failure reaches the controller's reporter with the TLS stack's reason, once per attempt.
TEST(TakeEndToEnd, EachAttemptRefusedForItsCertificateIsReportedOnceWithTheReason) {
    // Created once and declared ahead of the loop, so the certificate files outlast each peer
    // process and each take that reads them.
    const testkit::TestCertificates certificates;
    struct Case {
        const char* certificate;
        const char* reason;
    };
    const Case cases[] = {
        {"expired", "certificate has expired"},
        {"self-signed", "self-signed certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        testkit::PeerProcess peer({"/usr/bin/python3", testkit::peersDirectory() + "/websockets_peer.py", "--cert",
                                   certificates.certificateFile(c.certificate), "--key",
                                   certificates.keyFile(c.certificate)});
        // Shared with the reporter, which keeps the vector alive for as long as the controller
        // holds a copy of it, through the teardown of the take as well.
        auto reports = std::make_shared<std::vector<ControllerFailure>>();
        const ControllerFailureReporter reporter = [reports](const ControllerFailure& failure) {
            reports->push_back(failure);
        };
        TakeRun take(*Url::parse("wss://localhost:" + std::to_string(peer.port())),
                     TlsOptions{certificates.trustedCaFile()}, reporter);
        take.startAndSpeak(5);
        ASSERT_TRUE(take.runToEnd());
        EXPECT_TRUE(take.state().is<TakeState::Waiting>()) << take.state().description();
        // Two counts are needed. With five attempts, five reports must name the reason, and there
        // must be five reports in all; a sixth one about something else would pass the first check
        // and fail the second.
        std::size_t naming = 0;
        for (const auto& report : *reports) {
            naming += report.detail.find(c.reason) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(naming, static_cast<std::size_t>(*take.transportsMade));
        EXPECT_EQ(reports->size(), static_cast<std::size_t>(*take.transportsMade));
    }
}

TEST(TakeEndToEnd, RetentionKeepsTheRecordingOnlyWhenAudioIsKept) {
    for (const auto policy : {RetentionPolicy::untilText, RetentionPolicy::untilDeleted}) {
        SCOPED_TRACE(std::string(policy.rawValue()));
        const auto folder = freshDirectory("veska-recordings");
        // A drop and a good attempt: the take never waits, so only the final text decides.
        StandIn service(json{{"connections", json::array({{{"drop_after_frames", 3}}, json::object()})}});
        TakeRun take(service, folder, policy);
        auto store = take.store;
        take.startAndSpeak(6);
        ASSERT_TRUE(take.runToEnd());
        ASSERT_TRUE(take.finalText());
        const auto saved = take.get(store->list());
        if (policy == RetentionPolicy::untilDeleted) {
            ASSERT_EQ(saved.size(), 1U);
            EXPECT_FALSE(saved[0].isWaiting);
            EXPECT_TRUE(saved[0].textArrivedAt);
            // Six frames, neither cut at the drop after three nor doubled by the replay.
            EXPECT_EQ(take.get(store->loadAudio(saved[0].id))->size(), 6 * kFrame);
        } else {
            // Under untilText the recording is gone as soon as the final text is there, so nothing
            // may be listed.
            EXPECT_TRUE(saved.empty());
        }
        std::filesystem::remove_all(folder);
    }
}

TEST(TakeEndToEnd, CancelAndDiscardCloseTheConnectionWithTheirReasons) {
    // The string both selects the call below and is the close reason the service must have
    // recorded.
    for (const std::string reason : {"cancelled", "discarded"}) {
        SCOPED_TRACE(reason);
        StandIn service(json::object());
        TakeRun take(service);
        take.run(take.controller->startTake(std::nullopt, std::nullopt));
        take.run(take.controller->appendAudio(TakeRun::speech(4 * kFrame)));
        // The connection has to be up before the take is given up; otherwise there would be no
        // close frame for the service to record.
        ASSERT_TRUE(take.runUntil([&] { return take.state().is<TakeState::Recording>(); }));
        if (reason == "cancelled") {
            take.run(take.controller->cancelTake());
        } else {
            take.run(take.controller->discard());
        }
        EXPECT_TRUE(take.state().is<TakeState::Idle>());
        ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 1; }));
        EXPECT_EQ(service.connections()[0]["client_close"], json::array({1000, reason}));
        EXPECT_FALSE(take.finalText());
    }
}

// ---- services that misbehave ----

TEST(TakeEndToEnd, A426WithAnOversizedBodyIsStillTheRefusal) {
    // Valid JSON of more than 70,000 bytes, with the padding last, so the fields that matter stand
    // at the front of the body.
    const std::string body = R"({"error":"client_outdated","major":2,"message":"Update now","padding":")" +
                             std::string(70'000, 'x') + R"("})";
    StandIn service(json{{"connections", json::array({{{"reply", 426}, {"body", body}}})}});
    TakeRun take(service);
    take.run(take.controller->startTake(std::nullopt, std::nullopt));
    EXPECT_TRUE(take.state().is<TakeState::Failed>());
    EXPECT_EQ(take.get(take.controller->failureCode()), "client_outdated");
    EXPECT_FALSE(take.get(take.controller->failureIsRetryable()));
    ASSERT_TRUE(take.get(take.controller->failureApiInfo()));
    // No retry follows.
    take.runUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(*take.transportsMade, 1);
}

TEST(TakeEndToEnd, AFinalWithoutAnAckOnAConnectionHeldOpenPastTheConnectDeadlineCompletesOnce) {
    // Held open for twice the (fast) connect deadline after the final.
    StandIn service(json{{"connections", json::array({{{"no_ack", true}, {"close_after_final_s", 2}}})}});
    TakeRun take(service, std::nullopt, RetentionPolicy::untilText, {}, ConnectionLoop::own, kFastTimers);
    take.startAndSpeak(10);
    // Waits for Done itself, since runToEnd would hold on for a paragraph result, which this test
    // does not check.
    ASSERT_TRUE(take.runUntil([&] { return take.state().is<TakeState::Done>(); }, std::chrono::seconds(40)));
    EXPECT_EQ(take.finalText(), "hello from");
    EXPECT_EQ(take.completions(), 1U);
    EXPECT_EQ(*take.transportsMade, 1);
    ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 1; }));
    EXPECT_EQ(service.connections()[0]["stop"], true);
}

TEST(TakeEndToEnd, ARepeatedFinalCompletesOnce) {
    StandIn service(
        json{{"connections", json::array({{{"final_repeats", 2}, {"para", false}, {"close_after_final_s", 1}}})}});
    TakeRun take(service);
    take.startAndSpeak(10);
    // The scenario turns the paragraph off, so the end is taken from Done and not from runToEnd,
    // which looks for ParaEnded.
    ASSERT_TRUE(take.runUntil([&] { return take.state().is<TakeState::Done>(); }));
    EXPECT_EQ(take.completions(), 1U);
    EXPECT_EQ(take.finalText(), "hello from");
    EXPECT_EQ(*take.transportsMade, 1);
}

TEST(TakeEndToEnd, ABusyEventAfterTheAckThenSilenceEndsTheConnectionAndTheTakeGoesOn) {
    // After the busy event the service neither speaks nor closes, so a second connection can come
    // about only if the client leaves the first one by itself.
    const json busyThenSilent = {{"busy", {{"retry_after_ms", 200}}}, {"busy_then_silent", true}};
    StandIn service(json{{"connections", json::array({busyThenSilent, json::object()})}});
    TakeRun take(service);
    take.startAndSpeak(10);
    ASSERT_TRUE(take.runToEnd(std::chrono::seconds(40)));

    EXPECT_TRUE(take.sawState([](const TakeState& s) { return s.is<TakeState::RetryingBusy>(); }));
    EXPECT_EQ(take.finalText(), "hello from");
    EXPECT_EQ(*take.transportsMade, 2);
    ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 2; }));
    const auto connections = service.connections();
    EXPECT_THAT(framesOf(connections[1]), ElementsAreArray(sequence(10)));
    EXPECT_EQ(connections[1]["start"]["replay"], true);
}

// A network transport whose close takes a while, as one whose peer is slow to take the close frame.
class SlowCloseTransport final : public VeskaTransport {
public:
    explicit SlowCloseTransport(std::shared_ptr<VeskaTransport> inner) : inner_(std::move(inner)) {}

    Awaitable<void> connect(const Url& url, const HttpHeaders& headers) override {
        co_await inner_->connect(url, headers);
    }
    Awaitable<void> send(TransportMessage message) override { co_await inner_->send(std::move(message)); }
    Awaitable<TransportMessage> receive() override {
        TransportMessage message = co_await inner_->receive();
        co_return message;
    }
    Awaitable<void> close(std::uint16_t code, std::optional<std::string> reason) override {
        // The delay runs on the executor of the coroutine that closes, so it holds up only this
        // close and leaves the loop free for other work, such as the shutdown in the test below.
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        asio::steady_timer slow(executor, std::chrono::milliseconds(1500));
        // With redirect_error a failed wait ends up in this variable and is not thrown.
        std::error_code ignored;
        co_await slow.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_await inner_->close(code, std::move(reason));
    }

private:
    std::shared_ptr<VeskaTransport> inner_;
};

TEST(TakeEndToEnd, AShutdownWhileACloseIsInFlightIsFollowedByNoTimerOrConnection) {
    // The second entry would accept a connection, so a retry that slipped through the shutdown
    // would succeed and be counted.
    StandIn service(json{{"connections", json::array({{{"silent", true}}, json::object()})}});
    TakeRun take(service, std::nullopt, RetentionPolicy::untilText, [](std::shared_ptr<VeskaTransport> inner) {
        return std::make_shared<SlowCloseTransport>(std::move(inner));
    });
    take.run(take.controller->startTake(std::nullopt, std::nullopt));
    take.run(take.controller->appendAudio(TakeRun::speech(3 * kFrame)));
    // The connect deadline gives up on the silent service: its close is now under way, a retry scheduled next.
    ASSERT_TRUE(take.runUntil(
        [&] { return take.sawState([](const TakeState& s) { return s.is<TakeState::RetryingOffline>(); }); },
        std::chrono::seconds(20)));
    // Comes within the 1.5 s for which SlowCloseTransport holds the close. The destructor calls
    // shutdown once more, so the controller has to accept a second call.
    take.run(take.controller->shutdown());
    // Longer than the 1.5 s of the delayed close, so the close can finish and anything scheduled
    // after it has time to show.
    take.runUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(*take.transportsMade, 1);
}

}  // namespace
}  // namespace veska

namespace veska::testkit::contract {

// Runs each test of the shared contract with this harness; a further type in the list would run
// them all again for it. The macro has to stand in the namespace where the suite is defined,
// because it looks up the suite's generated names there.
INSTANTIATE_TYPED_TEST_SUITE_P(Net, TakeEndToEndContract, ::testing::Types<NetTransportHarness>, HarnessNames);

}  // namespace veska::testkit::contract
