#include "VeskaApp/Hub/HubService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/FakeHubServer.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"

namespace veska {
namespace hub_service_test {

using testkit::FakeHubServer;
using testkit::MainThreadRunner;
using M = HubMessage;

class HubServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<HubService> make(std::optional<std::string> socketPath = std::nullopt,
                                     HubService::ManifestInstallation manifest = HubService::ManifestInstallation::on) {
        HubService::Services services;
        services.socketServer = [this](const std::string& path) {
            journal.push_back("socket made at " + path);
            auto server = std::make_unique<FakeHubServer>("socket", journal, socketFailure);
            socket = server.get();
            return server;
        };
        services.wordServer = [this](std::uint16_t port) {
            journal.push_back("word made on " + std::to_string(port));
            auto server = std::make_unique<FakeHubServer>("word", journal, wordFailure);
            word = server.get();
            return server;
        };
        services.defaultSocketPath = "/run/user/1000/veska/hub.sock";
        services.installManifest = [this] { journal.push_back("manifest"); };
        services.nowMs = [this] {
            ++nowAsked;
            return now;
        };
        services.frontmostApplicationId = [this] {
            ++frontmostAsked;
            return frontmost;
        };
        services.log = [this](const std::string& line) { log.push_back(line); };
        auto service = std::make_unique<HubService>(std::move(socketPath), "1.0", manifest, std::move(services));
        service->onEffect = [this](const HubEffect& effect) { effects.push_back(effect); };
        return service;
    }

    std::vector<M> sentTo(const FakeHubServer* server, int id) const {
        std::vector<M> messages;
        for (const auto& sent : server->sent) {
            if (sent.connectionId == id) {
                messages.push_back(sent.message);
            }
        }
        return messages;
    }

    MainThreadRunner runner;
    std::vector<std::string> journal;
    std::vector<std::string> log;
    std::vector<HubEffect> effects;
    std::optional<std::string> socketFailure;
    std::optional<std::string> wordFailure;
    FakeHubServer* socket = nullptr;
    FakeHubServer* word = nullptr;
    std::uint64_t now = 5000;
    int nowAsked = 0;
    std::optional<std::string> frontmost = "google-chrome";
    int frontmostAsked = 0;
};

TEST_F(HubServiceTest, ANeverStartedHubDeclinesEveryFinalWithoutLookingAtTheFrontmostApplication) {
    auto hub = make();
    EXPECT_FALSE(hub->routeFinal("A", "text", {}));
    EXPECT_FALSE(hub->routeFinal("B", "text", {{0, 1}}));
    EXPECT_EQ(frontmostAsked, 0);
    EXPECT_TRUE(journal.empty()) << "nothing is made or written before start";
    EXPECT_FALSE(hub->tickRunning());
    EXPECT_EQ(hub->socketPath(), "/run/user/1000/veska/hub.sock");
    EXPECT_EQ(make("/tmp/elsewhere.sock")->socketPath(), "/tmp/elsewhere.sock");
}

TEST_F(HubServiceTest, StartWritesTheManifestThenOpensTheSocketThenTheWordChannel) {
    auto hub = make("/tmp/t/hub.sock");
    hub->start();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"manifest", "socket made at /tmp/t/hub.sock", "socket callbacks",
                                        "socket start", "word made on 47911", "word callbacks", "word start"}));
    EXPECT_TRUE(log.empty());
    ASSERT_NE(hub->server(), nullptr);
    ASSERT_NE(hub->wordServer(), nullptr);
    // Open: a second start changes nothing.
    journal.clear();
    hub->start();
    EXPECT_TRUE(journal.empty());

    journal.clear();
    auto quiet = make(std::nullopt, HubService::ManifestInstallation::off);
    quiet->start();
    EXPECT_EQ(journal.front(), "socket made at /run/user/1000/veska/hub.sock") << "no manifest when off";
}

// A server that cannot start is logged, stopped and dropped; the other one still opens. While one runs, start
// does nothing; with none running, start tries everything again, the manifest included.
TEST_F(HubServiceTest, AServerThatFailsToStartIsLoggedAndTheOtherStillOpens) {
    struct Case {
        const char* name;
        std::optional<std::string> socketFails;
        std::optional<std::string> wordFails;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"socket",
         "bind: Address already in use",
         std::nullopt,
         {"Veska hub: socket start failed: bind: Address already in use"}},
        {"word",
         std::nullopt,
         "bind 127.0.0.1:47911: Address already in use (98)",
         {"hub word channel: bind 127.0.0.1:47911: Address already in use (98)"}},
        {"both",
         "no socket path",
         "socket: Too many open files (24)",
         {"Veska hub: socket start failed: no socket path", "hub word channel: socket: Too many open files (24)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        log.clear();
        socketFailure = c.socketFails;
        wordFailure = c.wordFails;
        auto hub = make();
        hub->start();
        EXPECT_EQ(log, c.lines);
        EXPECT_EQ(hub->server() != nullptr, !c.socketFails);
        EXPECT_EQ(hub->wordServer() != nullptr, !c.wordFails);
        EXPECT_EQ(hub->wordStartError(), c.wordFails);
        for (const char* failed : {"socket", "word"}) {
            const bool fails = std::string(failed) == "socket" ? c.socketFails.has_value() : c.wordFails.has_value();
            const auto stop = std::find(journal.begin(), journal.end(), std::string(failed) + " stop");
            const auto gone = std::find(journal.begin(), journal.end(), std::string(failed) + " gone");
            EXPECT_EQ(fails, stop != journal.end() && gone != journal.end() && stop < gone) << failed;
        }

        journal.clear();
        socketFailure.reset();
        wordFailure.reset();
        hub->start();
        if (c.socketFails && c.wordFails) {
            EXPECT_EQ(journal.front(), "manifest");
            EXPECT_NE(hub->server(), nullptr);
            EXPECT_NE(hub->wordServer(), nullptr);
            EXPECT_EQ(hub->wordStartError(), std::nullopt) << "a successful start clears the error";
        } else {
            EXPECT_TRUE(journal.empty()) << "one server runs: the hub is open";
        }
    }
}

// Each send goes through the server that owns the connection id: up to 1,000,000 the socket server, above it
// the Word channel; a send for a server that is not running is dropped.
TEST_F(HubServiceTest, FinalsAndAnswersGoThroughTheServerOwningTheConnection) {
    auto hub = make();
    hub->start();
    socket->readyClient(3, "gdocs");
    socket->readyClient(1000000, "gdocs");
    word->readyClient(1000002, "word");
    EXPECT_EQ(sentTo(socket, 3), (std::vector<M>{M::Welcome{"1.0"}}));
    EXPECT_EQ(sentTo(socket, 1000000), (std::vector<M>{M::Welcome{"1.0"}}));
    EXPECT_EQ(sentTo(word, 1000002), (std::vector<M>{M::Welcome{"1.0"}}));
    EXPECT_TRUE(sentTo(word, 1000000).empty());

    // The browser in front: the newest focused extension (id 1,000,000 reported last) gets the final.
    now += 10;
    socket->callbacks_.onMessage(1000000, M::Focus{true, "doc", std::nullopt});
    const std::vector<std::vector<std::int64_t>> ranges{{0, 5}};
    EXPECT_TRUE(hub->routeFinal("T1", "hello world", ranges));
    EXPECT_EQ(frontmostAsked, 1);
    EXPECT_EQ(sentTo(socket, 1000000).back(), (M{M::Final{"T1", "hello world", ranges}}));
    EXPECT_FALSE(hub->routeFinal("T1", "again", {})) << "a take is routed once";

    frontmost = "com.microsoft.Word";
    EXPECT_TRUE(hub->routeFinal("T2", "for word", {}));
    EXPECT_EQ(sentTo(word, 1000002).back(), (M{M::Final{"T2", "for word", {}}}));

    word->callbacks_.onMessage(1000002, M::Ping{-7});
    EXPECT_EQ(sentTo(word, 1000002).back(), (M{M::Pong{-7}}));

    frontmost = "gedit";
    EXPECT_FALSE(hub->routeFinal("T3", "nowhere", {}));
    EXPECT_EQ(hub->pendingTakeIds(), (std::set<std::string>{"T1", "T2"}));

    // With the Word channel down, its connections' answers are dropped and the socket still serves.
    wordFailure = "taken";
    auto socketOnly = make();
    socketOnly->start();
    ASSERT_EQ(socketOnly->wordServer(), nullptr);
    socket->readyClient(1000003, "word");
    socket->readyClient(4, "gdocs");
    EXPECT_EQ(sentTo(socket, 4), (std::vector<M>{M::Welcome{"1.0"}}));
    EXPECT_TRUE(sentTo(socket, 1000003).empty());
}

// Answers settle pending finals: each clears its take id before the application hears of it, and the tick ends
// in the same step as the last pending take.
TEST_F(HubServiceTest, AnswersSettleFinalsAndTheTickEndsWithTheLastOne) {
    auto hub = make();
    hub->start();
    socket->readyClient(1, "gdocs");
    std::vector<std::set<std::string>> pendingSeen;
    std::vector<bool> tickSeen;
    hub->onEffect = [&](const HubEffect& effect) {
        effects.push_back(effect);
        pendingSeen.push_back(hub->pendingTakeIds());
        tickSeen.push_back(hub->tickRunning());
    };
    ASSERT_TRUE(hub->routeFinal("A", "one", {}));
    EXPECT_TRUE(hub->tickRunning());
    ASSERT_TRUE(hub->routeFinal("B", "two", {}));
    EXPECT_TRUE(hub->tickRunning());

    socket->callbacks_.onMessage(1, M::Inserted{"A", true, "dom", std::nullopt, std::nullopt});
    EXPECT_EQ(effects, (std::vector<HubEffect>{HubEffect::done("A")}));
    EXPECT_EQ(pendingSeen.back(), (std::set<std::string>{"B"}));
    EXPECT_TRUE(hub->tickRunning()) << "B is still pending";

    // A failed insert withdraws the final: revoke to the client, the bubble takes the text back.
    socket->callbacks_.onMessage(1, M::Inserted{"B", false, "dom", std::string("no field"), std::nullopt});
    EXPECT_EQ(effects.back(), HubEffect::showBubble("B"));
    EXPECT_EQ(sentTo(socket, 1).back(), (M{M::Revoke{"B"}}));
    EXPECT_TRUE(pendingSeen.back().empty());
    EXPECT_FALSE(hub->tickRunning()) << "ended by the execute that settled the last take";

    // Inserted after all: the bubble closes; nothing was pending any more.
    socket->callbacks_.onMessage(1, M::Inserted{"B", true, "dom", std::nullopt, true});
    EXPECT_EQ(effects.back(), HubEffect::closeBubble("B"));

    // A client that goes away with a final outstanding gives it back to the bubble.
    ASSERT_TRUE(hub->routeFinal("C", "three", {}));
    socket->callbacks_.onDisconnect(1);
    EXPECT_EQ(effects.back(), HubEffect::showBubble("C"));
    EXPECT_FALSE(hub->tickRunning());
    EXPECT_FALSE(hub->routeFinal("D", "four", {})) << "no client left";
}

// While finals are outstanding the router's tick runs every 20 ms on the main executor: a final unanswered
// for 1.5 s is withdrawn by it, and the tick then ends.
TEST_F(HubServiceTest, TheTickWithdrawsUnansweredFinalsAndThenStops) {
    auto hub = make();
    hub->start();
    socket->readyClient(1, "gdocs");
    ASSERT_TRUE(hub->routeFinal("A", "one", {}));
    now += 1000;
    ASSERT_TRUE(hub->routeFinal("B", "two", {}));
    // Under the answer time nothing happens, however often the tick runs: each tick reads the clock once.
    const int askedBefore = nowAsked;
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return nowAsked >= askedBefore + 3; }, std::chrono::seconds(10)));
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(hub->tickRunning());

    now += 500;  // A is due, B not yet
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return !effects.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(effects, (std::vector<HubEffect>{HubEffect::showBubble("A")}));
    EXPECT_EQ(sentTo(socket, 1).back(), (M{M::Revoke{"A"}}));
    EXPECT_TRUE(hub->tickRunning());

    now += 1000;
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return effects.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(effects.back(), HubEffect::showBubble("B"));
    EXPECT_FALSE(hub->tickRunning());
}

// Stop forgets everything: the tick ends without an effect for the outstanding final, the servers close, and a
// new start begins with a router that knows no connection and no routed take.
TEST_F(HubServiceTest, StopForgetsConnectionsAndFinalsWithoutReportingThem) {
    auto hub = make();
    hub->start();
    socket->readyClient(1, "gdocs");
    socket->callbacks_.onStall(1);
    EXPECT_EQ(log, (std::vector<std::string>{"hub write stalled: 1 " + std::to_string(EAGAIN)}));
    ASSERT_TRUE(hub->routeFinal("A", "one", {}));
    journal.clear();
    hub->stop();
    EXPECT_EQ(journal, (std::vector<std::string>{"socket stop", "socket gone", "word stop", "word gone"}));
    EXPECT_FALSE(hub->tickRunning());
    EXPECT_TRUE(hub->pendingTakeIds().empty());
    EXPECT_TRUE(hub->router().connections().empty());
    EXPECT_EQ(hub->router().appVersion, "1.0");
    now += 5000;
    ASSERT_TRUE(MainThreadRunner::pumpPastTimer(std::chrono::milliseconds(3 * HubService::tickIntervalMs)));
    EXPECT_TRUE(effects.empty());
    EXPECT_FALSE(hub->routeFinal("A", "one", {}));

    hub->start();
    EXPECT_FALSE(hub->routeFinal("A", "one", {})) << "the client must say hello again";
    socket->readyClient(1, "gdocs");
    EXPECT_TRUE(hub->routeFinal("A", "one", {})) << "the take id is no longer remembered as routed";
    hub->stop();
    hub->stop();
}

}  // namespace hub_service_test
}  // namespace veska
