/*
 * Runs ApiWatch against a real store, a loopback server and a virtual clock. make() builds the
 * three objects, start() sends the first request, and answers reach the store while the test pumps
 * the main executor. The tests use the log as their signal that an answer was handled, and the
 * request generation as their count of checks begun. The log, the alerts and the assignment
 * counter belong to the fixture, so a test that loops over cases clears what it compares.
 */
#include "VeskaApp/Watchers/ApiWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "TestSupport/LoopbackStatusServer.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"
#include "VeskaTesting/VirtualVeskaClock.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/Platform/NetworkPathMonitor.h"
#include "VeskaUiModel/Platform/WakeNotifier.h"

namespace veska {
namespace {

using testkit::LoopbackStatusServer;
using testkit::MainThreadRunner;

// The virtual clock counts in nanoseconds, so every time below is a multiple of this.
constexpr std::uint64_t kSecond = 1000000000ULL;

// The store needs a clipboard to be built; what is written to it is dropped.
class ApiWatchClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view) override {}
};

// A network monitor and a wake source the test fires by hand.
class ManualNetwork final : public NetworkPathMonitor {
public:
    // Keeps the callback for the test to fire. It is empty until the watch has started, and
    // calling an empty std::function throws.
    void start(std::function<void()> onUpdate) override { report = std::move(onUpdate); }
    std::function<void()> report;
};
class ManualWake final : public WakeNotifier {
public:
    void start(std::function<void()> onWake) override { wake = std::move(onWake); }
    std::function<void()> wake;
};

// The watch over a real store, a virtual clock and a loopback service whose answers the test scripts.
class ApiWatchTest : public ::testing::Test {
protected:
    // The server comes first because the store's settings need the port it was given. The watch
    // refers to the store, so a test that calls this again must reset the old watch beforehand.
    void make(LoopbackStatusServer::Handler handler, ApiWatch::Alerts alerts = ApiWatch::Alerts::shown) {
        server = std::make_unique<LoopbackStatusServer>(std::move(handler));
        // The delay hook drops its work, so nothing the store hands it to run later ever runs.
        store = std::make_unique<AppStore>(defaults, std::vector<std::string>{"en"}, clipboard,
                                           [](std::chrono::milliseconds, std::function<void()>) {});
        store->updateSettings([this](AppSettings& settings) { settings.serverURL = server->url(); });
        // Counts change signals instead of comparing values, so a test can tell how often the
        // notice was assigned and not just what it ended as.
        QObject::connect(store.get(), &AppStore::apiOutdatedChanged, [this] { ++outdatedAssignments; });
        watch = std::make_unique<ApiWatch>(
            *store, [this](const std::string& line) { log.push_back(line); }, runner.executor(), clock, std::nullopt,
            alerts, [this](const ApiInfo& info) { alerts_.push_back(info); });
    }

    // Waits until `count` lines are logged (each handled answer logs one).
    bool logged(std::size_t count) {
        // Accepts more lines than asked for, so a test that cares about extra lines compares the
        // log or its size afterwards.
        return MainThreadRunner::pumpUntil([&] { return log.size() >= count; }, std::chrono::seconds(10));
    }
    // Lets the tasks that woken timers and reports resumed run on the main executor.
    void settle() { ASSERT_TRUE(runner.settle()); }

    // Members are destroyed from the bottom up: the watch goes before the store and the server,
    // and all three before the clock, the stores of defaults and the runner they were built on.
    MainThreadRunner runner;
    VirtualVeskaClock clock{1000 * kSecond};
    InMemoryKeyValueStore defaults;
    ApiWatchClipboard clipboard;
    ManualNetwork network;
    ManualWake wake;
    std::unique_ptr<LoopbackStatusServer> server;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<ApiWatch> watch;
    std::vector<std::string> log;
    std::vector<ApiInfo> alerts_;
    int outdatedAssignments = 0;
};

// Each case begins with languages {"fr"} and a major-3 notice, values no reply contains, so a
// value left alone can be told from one written. A usable 200 answer replaces or clears the
// notice, while a 503, an empty body or a malformed document leaves both values as they were.
TEST_F(ApiWatchTest, EachAnswerUpdatesTheStoreAndLogsOneLine) {
    struct Case {
        const char* name;
        std::string reply;
        std::string line;
        std::vector<std::string> languages;         // starting from {"fr"}
        std::optional<std::int64_t> outdatedMajor;  // starting from a major-3 notice
    };
    // Used for the 503 case too: the body is valid there, so only the status can be the reason it
    // is ignored.
    const std::string ok = R"({"langs":["en","de"],"api":{"major":1}})";
    const Case cases[] = {
        {"languages and a supported major",
         LoopbackStatusServer::reply(200, ok),
         "api-watch: HTTP 200, major=1",
         {"en", "de"},
         std::nullopt},
        {"outdated",
         LoopbackStatusServer::reply(200, R"({"api":{"major":2,"message":"Please update"}})"),
         "api-watch: HTTP 200, major=2",
         {"fr"},
         2},
        {"no api object counts as major 1",
         LoopbackStatusServer::reply(200, R"({"langs":["it"]})"),
         "api-watch: HTTP 200, major=1",
         {"it"},
         std::nullopt},
        {"empty language list keeps the stored one",
         LoopbackStatusServer::reply(200, R"({"langs":[]})"),
         "api-watch: HTTP 200, major=1",
         {"fr"},
         std::nullopt},
        {"service unavailable", LoopbackStatusServer::reply(503, ok), "api-watch: HTTP 503", {"fr"}, 3},
        {"no body", LoopbackStatusServer::reply(200, ""), "api-watch: HTTP 200", {"fr"}, 3},
        {"not a status document",
         LoopbackStatusServer::reply(200, R"({"langs":"en"})"),
         "api-watch: HTTP 200",
         {"fr"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        make([&](int) { return c.reply; });
        // Seeded before start(), which sends the request whose answer may overwrite these values.
        store->setServerLanguages({"fr"});
        store->setApiOutdated(ApiInfo(3, std::nullopt, std::nullopt));
        watch->start(network, wake);
        ASSERT_TRUE(logged(1));
        EXPECT_EQ(log, std::vector<std::string>{c.line});
        EXPECT_EQ(store->serverLanguages(), c.languages);
        ASSERT_EQ(store->apiOutdated().has_value(), c.outdatedMajor.has_value());
        if (c.outdatedMajor) {
            EXPECT_EQ(store->apiOutdated()->major(), *c.outdatedMajor);
        }
        // The server records a head before it replies, so once the answer is logged the head is
        // there to read.
        const auto heads = server->heads();
        ASSERT_EQ(heads.size(), 1U);
        EXPECT_NE(heads[0].find("X-Veska-Api: 1\r\n"), std::string::npos) << heads[0];
        // The watch goes first, since the next make() replaces the store it refers to.
        watch.reset();
        server.reset();
    }
}

// Follows four answers through one launch. The first notice is assigned (1), the identical second
// is not (still 1), the third differs in its message (2), and the supported major clears the
// notice (3). Only the first of them raises an alert, and with alerts set to never the assignments
// are the same but no alert comes.
TEST_F(ApiWatchTest, OutdatedVerdictsAssignOnlyNewNoticesAndAlertOncePerLaunch) {
    // Answers in order: outdated, the same notice, one differing only in its message, then supported.
    const std::vector<std::string> bodies = {
        R"({"api":{"major":2,"update_url":"https://example.com/update"}})",
        R"({"api":{"major":2,"update_url":"https://example.com/update"}})",
        R"({"api":{"major":2,"update_url":"https://example.com/update","message":"New"}})",
        R"({"api":{"major":1}})",
    };
    for (const auto alerts : {ApiWatch::Alerts::shown, ApiWatch::Alerts::never}) {
        SCOPED_TRACE(alerts == ApiWatch::Alerts::shown ? "normal run" : "test run");
        log.clear();
        alerts_.clear();
        outdatedAssignments = 0;
        // There is one body per expected request. A fifth request would make at() throw on the
        // server's connection thread and end the program, so an extra check cannot pass unnoticed.
        make([&](int index) { return LoopbackStatusServer::reply(200, bodies.at(static_cast<std::size_t>(index))); },
             alerts);
        watch->start(network, wake);
        const std::vector<int> assignmentsAfter = {1, 1, 2, 3};
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // The first answer belongs to the request made by start(). Each later check waits for
            // the previous line, because an answer overtaken by a newer request would be ignored
            // instead of applied.
            if (i > 0) {
                watch->checkNow();
            }
            ASSERT_TRUE(logged(i + 1));
            EXPECT_EQ(outdatedAssignments, assignmentsAfter[i]) << "after answer " << i;
        }
        EXPECT_FALSE(store->apiOutdated().has_value());
        if (alerts == ApiWatch::Alerts::shown) {
            ASSERT_EQ(alerts_.size(), 1U);
            EXPECT_EQ(alerts_[0].updateURL(), std::optional<std::string>("https://example.com/update"));
        } else {
            EXPECT_TRUE(alerts_.empty());
        }
        watch.reset();
        server.reset();
    }
}

// Each network change restarts a ten-second wait, so changes at 0, 2 and 4 s lead to a single
// request at 4 + 10 = 14 s.
TEST_F(ApiWatchTest, NetworkChangesAtZeroTwoAndFourSecondsGiveOneRequestAtFourteen) {
    make([](int) { return LoopbackStatusServer::reply(200, R"({"langs":["en"]})"); });
    watch->start(network, wake);
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(watch->requestGeneration(), 1U);

    network.report();  // the report of the network found at start
    settle();
    // Had the first report been taken as a change, its ten-second wait would be a second pending
    // sleep.
    EXPECT_EQ(clock.pendingSleepCount(), 1U) << "only the 6 h timer";

    network.report();
    clock.advance(2 * kSecond);
    network.report();
    clock.advance(2 * kSecond);
    network.report();
    settle();
    // 4 s have passed already, so this stops one nanosecond short of 14 s, and the advance by 1
    // below reaches it exactly.
    clock.advance(10 * kSecond - 1);  // 13.999999999 s after the first change
    settle();
    EXPECT_EQ(watch->requestGeneration(), 1U);
    clock.advance(1);
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return watch->requestGeneration() == 2U; }, std::chrono::seconds(5)));
    ASSERT_TRUE(logged(2));
    // Lets any request left over from the two earlier changes show itself before the counts are
    // read. One pending sleep then means that the superseded waits are gone and the six-hour timer
    // remains.
    settle();
    EXPECT_EQ(server->requestCount(), 2);
    EXPECT_EQ(clock.pendingSleepCount(), 1U);
}

// The steps build on each other, sharing one watch and one clock, so their order matters. The
// generation is 1 after start(), and each step states the total after it, not the increase.
TEST_F(ApiWatchTest, TriggersCheckWhenTheyShould) {
    make([](int) { return LoopbackStatusServer::reply(200, R"({"langs":["en"]})"); });
    watch->start(network, wake);
    ASSERT_TRUE(logged(1));
    struct Step {
        const char* name;
        std::function<void()> act;
        std::uint64_t generationAfter;
    };
    // The limit for take starts is inclusive: nothing at 599 s, a check at 600 s. The timer step
    // advances 21600 - 600 = 21000 s, so it lands six hours after start() and shows that the
    // checks in between did not push the timer back. The last step appends "/" to the address,
    // which counts as a new server though it still reaches this one.
    const Step steps[] = {
        {"take start 599 s after the last check",
         [&] {
             clock.advance(599 * kSecond);
             watch->checkAtTakeStart();
         },
         1},
        {"take start at 600 s",
         [&] {
             clock.advance(kSecond);
             watch->checkAtTakeStart();
         },
         2},
        {"take start right after", [&] { watch->checkAtTakeStart(); }, 2},
        {"a wake", [&] { wake.wake(); }, 3},
        {"six hours after start", [&] { clock.advance(6 * 3600 * kSecond - 600 * kSecond); }, 4},
        {"a settings change that keeps the server",
         [&] {
             store->updateSettings(
                 [](AppSettings& settings) { settings.insertIntoFocusedField = !settings.insertIntoFocusedField; });
         },
         4},
        {"a new server",
         [&] { store->updateSettings([this](AppSettings& settings) { settings.serverURL = server->url() + "/"; }); },
         5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(watch->requestGeneration(), step.generationAfter);
    }
    // The generation rises when a check begins, while the server counts a connection when it is
    // accepted, so the count has to be waited for.
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return server->requestCount() == 5; }, std::chrono::seconds(5)));
    ASSERT_TRUE(logged(5));
}

// A check that gets no answer at all logs why, once per check: a refused certificate or a service that is
// down must not look like a watch that never ran.
TEST_F(ApiWatchTest, EachFailedCheckLogsOneLineWithItsReason) {
    // This server stays up but is never addressed; its request count of 0 at the end shows that
    // the checks went to the closed port.
    make([](int) { return LoopbackStatusServer::reply(200, R"({"langs":["en"]})"); });
    std::uint16_t closedPort = 0;
    {
        // Binding to port 0 yields a free port, and leaving the block closes it again, so a
        // connection to it is refused.
        asio::io_context context;
        asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closedPort = probe.local_endpoint().port();
    }
    store->updateSettings(
        [&](AppSettings& settings) { settings.serverURL = "http://127.0.0.1:" + std::to_string(closedPort); });
    watch->start(network, wake);
    ASSERT_TRUE(logged(1));
    watch->checkNow();
    ASSERT_TRUE(logged(2));
    // Gives a second line for the same check the chance to appear before the size is compared.
    settle();
    ASSERT_EQ(log.size(), 2U);
    for (const auto& line : log) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        EXPECT_EQ(line.rfind("api-watch: status check failed (", 0), 0U) << line;
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
    }
    EXPECT_EQ(server->requestCount(), 0);
}

// Makes two answers arrive in reverse order. Request 0 is held until request 1 has been handled,
// then released, and its outdated content must change nothing.
TEST_F(ApiWatchTest, LateAnswerToAnEarlierRequestIsIgnored) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    make([&](int index) {
        if (index == 0) {
            // Blocks only this connection's thread, so request 1 is served meanwhile. The server's
            // destructor joins this thread, so the promise has to be fulfilled before the server
            // goes.
            released.wait();
            return LoopbackStatusServer::reply(200, R"({"langs":["old"],"api":{"major":2}})");
        }
        return LoopbackStatusServer::reply(200, R"({"langs":["new"],"api":{"major":1}})");
    });
    watch->start(network, wake);
    // The second check must not start before the server has numbered the first connection, or the
    // two could swap numbers and the newer request would be the one held back.
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return server->requestCount() == 1; }, std::chrono::seconds(5)));
    watch->checkNow();
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(log.back(), "api-watch: HTTP 200, major=1");
    release.set_value();
    // Even an ignored answer logs a line, which is what makes its arrival visible here.
    ASSERT_TRUE(logged(2));
    EXPECT_EQ(log.back(), "api-watch: answer to an earlier request ignored");
    // The late answer carried "old" and major 2, so this value, the absent notice and the empty
    // alert list together show that none of it was applied.
    EXPECT_EQ(store->serverLanguages(), std::vector<std::string>{"new"});
    EXPECT_FALSE(store->apiOutdated().has_value());
    EXPECT_TRUE(alerts_.empty());
}

}  // namespace
}  // namespace veska
