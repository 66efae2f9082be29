/*
 * Tests the router that picks which connected client gets a finished take and follows that take
 * until it is confirmed or withdrawn. Time is passed in as milliseconds and the outcome of a call
 * comes back as a list of effects, so the tests need neither sockets nor a clock. A connection
 * becomes eligible through a hello of the right kind followed by a focus that allows inserting. A
 * routed final then ends by an inserted report, a timeout, a disconnect or an explicit revoke. A
 * seeded random walk at the end checks the rules that must hold in whatever order the calls come.
 */
#include "VeskaHub/Hub/HubRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "VeskaHub/WebSocket/HubWordChannel.h"

namespace veska {
namespace hub_router_test {

using M = HubMessage;
using Effects = std::vector<HubEffect>;

// Ids up to 1000000 belong to "gdocs"; this is the lowest id for which the tests expect "word".
constexpr std::int64_t kWord = 1000001;
const std::optional<std::string> kChrome = "com.google.Chrome";
const std::optional<std::string> kWordApp = "com.microsoft.Word";

HubMessage hello(const std::string& kind, const std::string& version = "1", HubCaps caps = {}) {
    return M::Hello{kind, version, caps};
}
HubMessage focus(bool canInsert, const std::string& docKey = "doc") {
    return M::Focus{canInsert, docKey, std::nullopt};
}
HubMessage inserted(const std::string& takeId, bool ok) {
    return M::Inserted{takeId, ok, "dom", std::nullopt, std::nullopt};
}

// The version must equal the one the fixture's router is built with, or the comparisons with this
// effect fail.
HubEffect welcome(std::int64_t id) { return HubEffect::send(id, M::Welcome{"9.9"}); }
HubEffect revoke(std::int64_t id, const std::string& takeId) { return HubEffect::send(id, M::Revoke{takeId}); }

class HubRouterTest : public ::testing::Test {
protected:
    // A connection that said hello (of its id's kind) and reported focus at `atMs`.
    void ready(std::int64_t id, std::uint64_t atMs, bool canInsert = true) {
        router.connected(id, atMs);
        // Taking the kind from the id keeps the hello acceptable for both ranges of ids. A failed
        // ASSERT in this helper leaves only the helper, and the calling test goes on.
        ASSERT_EQ(router.received(hello(std::string(HubWordChannel::expectedKind(id))), id, atMs),
                  Effects{welcome(id)});
        ASSERT_EQ(router.received(focus(canInsert), id, atMs), Effects{});
    }
    HubFinalDecision route(const std::string& takeId, std::uint64_t nowMs,
                           const std::optional<std::string>& front = kChrome) {
        return router.routeFinal(takeId, "text", {}, front, nowMs);
    }

    HubRouter router{"9.9"};
};

TEST_F(HubRouterTest, MessagesBeforeAndAfterHello) {
    router.connected(1, 0);
    // A ping gets its pong only after the hello, so the same message is silent here and answered
    // further down.
    EXPECT_EQ(router.received(M::Ping{5}, 1, 10), Effects{});
    EXPECT_EQ(router.received(focus(true), 1, 10), Effects{});
    EXPECT_EQ(router.received(hello("gdocs"), 1, 20), Effects{welcome(1)});
    EXPECT_FALSE(router.connections().at(1).lastFocus) << "a focus before the hello is not kept";
    EXPECT_EQ(router.received(M::Ping{5}, 1, 30), Effects{HubEffect::send(1, M::Pong{5})});
    EXPECT_EQ(router.received(M::Ping{-7}, 1, 30), Effects{HubEffect::send(1, M::Pong{-7})});
    // These types call for no answer from the router even on a connection that has said hello.
    for (const HubMessage& ignored :
         {HubMessage(M::Welcome{"x"}), HubMessage(M::Take{"t", "s"}), HubMessage(M::Final{"t", "x", {}}),
          HubMessage(M::Revoke{"t"}), HubMessage(M::Pong{1})}) {
        EXPECT_EQ(router.received(ignored, 1, 40), Effects{}) << ignored.type();
    }
    EXPECT_EQ(router.connections().at(1).lastSeenMs, 40u) << "ignored messages still count as signs of life";
}

TEST_F(HubRouterTest, HelloMustCarryTheKindOfItsId) {
    struct Row {
        std::int64_t id;
        const char* kind;
        bool welcomed;
    };
    for (const Row& row :
         {Row{3, "word", false}, Row{3, "gdocs", true}, Row{1000000, "gdocs", true}, Row{1000000, "word", false},
          Row{kWord, "word", true}, Row{kWord, "gdocs", false}, Row{5, "GDOCS", false}}) {
        // A new router for each row keeps an accepted hello from carrying over to the next row
        // with the same id. connected() is not called: the first message creates the entry.
        HubRouter fresh("9.9");
        const Effects effects = fresh.received(hello(row.kind), row.id, 1);
        EXPECT_EQ(effects, row.welcomed ? Effects{welcome(row.id)} : Effects{}) << row.id << " " << row.kind;
        EXPECT_EQ(fresh.connections().at(row.id).hello.has_value(), row.welcomed);
    }
    // A wrong hello keeps the connection open; a later right one is welcomed.
    EXPECT_EQ(router.received(hello("word"), 3, 1), Effects{});
    EXPECT_EQ(router.received(hello("gdocs"), 3, 2), Effects{welcome(3)});
}

TEST_F(HubRouterTest, SecondHelloReplacesTheFirst) {
    router.received(hello("gdocs", "1", HubCaps{true, false}), 1, 1);
    EXPECT_EQ(router.received(hello("gdocs", "2", HubCaps{false, true}), 1, 2), Effects{welcome(1)});
    EXPECT_EQ(router.connections().at(1).hello, (HubRouter::HelloRecord{"gdocs", "2", HubCaps{false, true}}));
    EXPECT_EQ(router.received(hello("word", "3"), 1, 3), Effects{});
    EXPECT_EQ(router.connections().at(1).hello->version, "2") << "a wrong second hello keeps the first";
    // The version is read when a welcome is made, so a change reaches the next hello without a new
    // router.
    router.appVersion = "10.0";
    EXPECT_EQ(router.received(hello("gdocs"), 1, 4), Effects{HubEffect::send(1, M::Welcome{"10.0"})});
}

TEST_F(HubRouterTest, ChoosesTheNewestFocusThenTheLargerId) {
    ready(1, 1000);
    ready(2, 2000);
    ready(3, 500, false);
    // Connection 2 focused at 2000, later than 1 at 1000. Connection 3 cannot insert, so it is no
    // candidate.
    EXPECT_EQ(route("a", 2500), HubFinalDecision::sentTo(2));
    // Equal focus times: the larger id wins, whatever the order of the reports.
    router.received(focus(true), 2, 2000);
    // Connection 1 reports last but with the same time 2000, so a rule of "latest report wins"
    // would wrongly pick it.
    router.received(focus(true), 1, 2000);
    EXPECT_EQ(route("b", 2500), HubFinalDecision::sentTo(2));
    // The take id alone decides this: connection 2 could still take a final, but "b" has been
    // handed out already.
    EXPECT_EQ(route("b", 2500), HubFinalDecision::alreadyRouted());
    EXPECT_EQ(HubFinalDecision::sentTo(2).inserterId(), std::optional<std::int64_t>(2));
    EXPECT_EQ(HubFinalDecision::noInserter().inserterId(), std::nullopt);
}

TEST_F(HubRouterTest, FrontmostApplicationPicksTheKind) {
    ready(1, 0);
    ready(kWord, 0);
    EXPECT_EQ(route("w", 10, kWordApp), HubFinalDecision::sentTo(kWord));
    EXPECT_EQ(route("c", 10, kChrome), HubFinalDecision::sentTo(1));
    // The match is case-sensitive: "com.google.chrome" is not the id that stands for the browser.
    EXPECT_EQ(route("x", 10, std::string("com.google.chrome")), HubFinalDecision::noInserter());
    EXPECT_EQ(route("x", 10, std::nullopt), HubFinalDecision::noInserter());
    EXPECT_EQ(route("x", 10, std::string("org.other")), HubFinalDecision::noInserter());
    // noInserter records nothing: the same take can be routed later.
    EXPECT_EQ(route("x", 10, kChrome), HubFinalDecision::sentTo(1));
    EXPECT_EQ(HubRouter::inserterKind(kChrome), "gdocs");
    EXPECT_EQ(HubRouter::inserterKind(kWordApp), "word");
}

// The Linux desktop names the frontmost application by its window class: the browsers that run the extension
// route to it by those ids too, exactly and only them.
TEST_F(HubRouterTest, LinuxApplicationIdsOfTheBrowserPickTheExtension) {
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> kind;
    };
    const Case cases[] = {
        {"google-chrome", "gdocs"},           {"chromium", "gdocs"},
        {"Chromium", std::nullopt},           {"chromium-browser-x", std::nullopt},
        {"google-chrome-beta", std::nullopt}, {"firefox", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.id);
        EXPECT_EQ(HubRouter::inserterKind(c.id), c.kind);
    }
    ready(1, 0);
    EXPECT_EQ(route("linux", 10, std::string("chromium")), HubFinalDecision::sentTo(1));
}

TEST_F(HubRouterTest, LivenessWindowBoundary) {
    ready(1, 1000);
    // 61000 - 1000 = 60000 ms, and the window includes its end.
    EXPECT_EQ(route("edge", 61000), HubFinalDecision::sentTo(1)) << "last seen exactly 60 s ago is live";
    router.received(inserted("edge", true), 1, 1000);  // keeps lastSeen at 1000 and settles the final
    EXPECT_EQ(router.tick(61000), Effects{});
    EXPECT_EQ(router.connections().count(1), 1u);
    // routeFinal checks the window itself: the connection is still in the map, since no tick has
    // dropped it yet, but 60001 ms is too old.
    EXPECT_EQ(route("late", 61001), HubFinalDecision::noInserter());
    // The drop gives no effects because "edge" was settled above; a final still pending would be
    // withdrawn here with a revoke and a bubble.
    EXPECT_EQ(router.tick(61001), Effects{});
    EXPECT_EQ(router.connections().count(1), 0u);
    // The dropped client's next message starts again without hello.
    EXPECT_EQ(router.received(M::Ping{1}, 1, 61002), Effects{});
}

TEST_F(HubRouterTest, AnswerTimeBoundary) {
    ready(1, 10000);
    ASSERT_EQ(route("t", 10000), HubFinalDecision::sentTo(1));
    // The answer time is 1500 ms: 10000 + 1500 = 11500, so 11499 is still in time and the tick at
    // 11500 withdraws.
    EXPECT_EQ(router.tick(11499), Effects{});
    EXPECT_EQ(router.tick(11500), (Effects{revoke(1, "t"), HubEffect::showBubble("t")}));
    EXPECT_EQ(router.tick(11600), Effects{});
    // A late confirmation closes the bubble once.
    EXPECT_EQ(router.received(inserted("t", true), 1, 11700), Effects{HubEffect::closeBubble("t")});
    EXPECT_EQ(router.received(inserted("t", true), 1, 11800), Effects{});
    // A closed final still occupies its take id, so the text cannot be sent out a second time.
    EXPECT_EQ(route("t", 12000), HubFinalDecision::alreadyRouted());
}

TEST_F(HubRouterTest, InsertedReportsByState) {
    ready(1, 0);
    ready(2, 0);
    // Both connections focused at 0, so the larger id gets the take.
    ASSERT_EQ(route("a", 1), HubFinalDecision::sentTo(2));
    EXPECT_EQ(router.received(inserted("a", true), 1, 2), Effects{}) << "only the chosen connection may report";
    EXPECT_EQ(router.received(inserted("unknown", true), 2, 2), Effects{});
    EXPECT_EQ(router.received(inserted("a", true), 2, 3), Effects{HubEffect::done("a")});
    // Once a final is done, further reports change nothing, whether they say success or failure.
    EXPECT_EQ(router.received(inserted("a", false), 2, 4), Effects{});
    EXPECT_EQ(router.received(inserted("a", true), 2, 4), Effects{});

    ASSERT_EQ(route("b", 5), HubFinalDecision::sentTo(2));
    // A reported failure withdraws the take at once, without waiting for the answer time.
    EXPECT_EQ(router.received(inserted("b", false), 2, 6), (Effects{revoke(2, "b"), HubEffect::showBubble("b")}));
    EXPECT_EQ(router.received(inserted("b", false), 2, 7), Effects{});
    EXPECT_EQ(router.received(inserted("b", true), 2, 8), Effects{HubEffect::closeBubble("b")});
    // The last entry is "b", the take routed most recently at this point.
    EXPECT_EQ(router.finals().back().state, HubRouter::FinalState::closed);

    ASSERT_EQ(route("c", 9), HubFinalDecision::sentTo(2));
    EXPECT_EQ(router.revokeNow("c"), (Effects{revoke(2, "c"), HubEffect::showBubble("c")}));
    // The first call already withdrew "c", so repeating it must not show a second bubble.
    EXPECT_EQ(router.revokeNow("c"), Effects{});
    EXPECT_EQ(router.revokeNow("never"), Effects{});
}

TEST_F(HubRouterTest, DisconnectWithdrawsPendingFinalsInOrder) {
    ready(1, 0);
    ASSERT_EQ(route("done", 1), HubFinalDecision::sentTo(1));
    // Settling this take first shows that a disconnect withdraws only what is still pending.
    router.received(inserted("done", true), 1, 2);
    ASSERT_EQ(route("p1", 3), HubFinalDecision::sentTo(1));
    ASSERT_EQ(route("p2", 4), HubFinalDecision::sentTo(1));
    // The pairs come in the order of routing, and each revoke stands directly before the bubble of
    // its own take.
    EXPECT_EQ(router.disconnected(1),
              (Effects{revoke(1, "p1"), HubEffect::showBubble("p1"), revoke(1, "p2"), HubEffect::showBubble("p2")}));
    EXPECT_EQ(router.disconnected(1), Effects{});
    EXPECT_TRUE(router.connections().empty());
}

TEST_F(HubRouterTest, TickGivesTimeoutsBeforeDrops) {
    ready(1, 0);
    ready(2, 50000);
    ASSERT_EQ(route("old", 50000), HubFinalDecision::sentTo(2));  // 2 has the newer focus
    // Gives connection 1 the newer focus, 50001 against 50000, so that it is chosen for "young".
    router.received(focus(true), 1, 50001);
    // A ping renews the time connection 2 was last seen but not its focus time: it outlives the
    // tick below without winning the next final.
    router.received(M::Ping{1}, 2, 58000);
    // Connection 1 idles from 50001 on; give it a younger final just before its drop.
    ASSERT_EQ(route("young", 110000), HubFinalDecision::sentTo(1));
    // At 110002 "old" has waited 60002 ms and times out. Connection 1 has been silent for 60001 ms
    // and is dropped, which withdraws "young" although that is only 2 ms old. Connection 2, seen
    // 52002 ms ago, stays.
    EXPECT_EQ(router.tick(110002), (Effects{revoke(2, "old"), HubEffect::showBubble("old"), revoke(1, "young"),
                                            HubEffect::showBubble("young")}));
    EXPECT_EQ(router.connectionIds("gdocs"), std::vector<std::int64_t>{2});
}

TEST_F(HubRouterTest, ConnectedAgainForgetsHelloAndFocus) {
    ready(1, 0);
    // The same id is reported connected without a disconnect in between, and the new connection
    // must say hello again before it can get a final.
    router.connected(1, 5);
    EXPECT_FALSE(router.connections().at(1).hello);
    EXPECT_EQ(route("t", 6), HubFinalDecision::noInserter());
    EXPECT_EQ(router.connectionIds("gdocs"), std::vector<std::int64_t>{});
    router.received(M::Ping{1}, 77, 7);  // an id never reported connected gets a state
    EXPECT_EQ(router.connections().at(77).connectedAtMs, 7u);
}

TEST(HubRouterEffectTest, FinalEffectCarriesOutOnlySentTo) {
    const std::vector<std::vector<std::int64_t>> ranges = {{0, 2}};
    EXPECT_EQ(HubRouter::finalEffect(HubFinalDecision::sentTo(4), "t", "hi", ranges),
              HubEffect::send(4, M::Final{"t", "hi", ranges}));
    EXPECT_EQ(HubRouter::finalEffect(HubFinalDecision::noInserter(), "t", "hi", ranges), std::nullopt);
    EXPECT_EQ(HubRouter::finalEffect(HubFinalDecision::alreadyRouted(), "t", "hi", ranges), std::nullopt);
}

// A seeded random walk over every operation, checking what must hold whatever happens.
TEST(HubRouterWalkTest, InvariantsHold) {
    // The standard fixes the output of mt19937 for a given seed, so a failing walk repeats
    // exactly.
    std::mt19937 random(6103);
    HubRouter router("1");
    std::uint64_t now = 0;
    std::vector<std::string> routed;
    const std::vector<std::int64_t> ids = {1, 2, 3, kWord, kWord + 1};
    for (int step = 0; step < 5000; ++step) {
        // Time never runs backwards and moves by 0 to 2999 ms. One step can therefore pass the
        // 1500 ms answer time, while the 60 s window takes at least 21 steps.
        now += random() % 3000;
        const std::int64_t id = ids[random() % ids.size()];
        // With only 40 ids over 5000 steps, takes come up again and again, which exercises
        // repeated routing and late reports.
        const std::string takeId = "t" + std::to_string(random() % 40);
        Effects effects;
        switch (random() % 8) {
            case 0:
                router.connected(id, now);
                break;
            case 1:
                effects = router.disconnected(id);
                break;
            case 2:
                // The kind is drawn without regard to the id, so wrong hellos occur too and must
                // leave no trace in the check below.
                effects = router.received(hello(random() % 2 ? "gdocs" : "word"), id, now);
                break;
            case 3:
                effects = router.received(focus(random() % 3 != 0), id, now);
                break;
            case 4:
                effects = router.received(inserted(takeId, random() % 2), id, now);
                break;
            case 5: {
                const HubFinalDecision decision =
                    router.routeFinal(takeId, "x", {}, random() % 2 ? kChrome : kWordApp, now);
                // An inserter id means that the take was sent just now, so it must not be in the
                // list of earlier ones.
                if (decision.inserterId()) {
                    ASSERT_EQ(std::count(routed.begin(), routed.end(), takeId), 0) << "a take routed twice";
                    routed.push_back(takeId);
                }
                break;
            }
            case 6:
                effects = router.tick(now);
                break;
            default:
                effects = router.received(M::Ping{step}, id, now);
                break;
        }
        for (const auto& [connectionId, state] : router.connections()) {
            if (state.hello) {
                ASSERT_EQ(state.hello->kind, HubWordChannel::expectedKind(connectionId));
            }
        }
        // Finals stay recorded after they are done or closed, so their number equals that of all
        // takes routed so far.
        ASSERT_EQ(router.finals().size(), routed.size());
        // Withdrawals always come as a revoke followed by the bubble for the same take.
        for (std::size_t i = 0; i < effects.size(); ++i) {
            // as() gives a null pointer for an effect of another kind, which the condition skips.
            // The bounds check comes before the access to i + 1, since a failed ASSERT leaves the
            // test.
            if (const auto* send = effects[i].as<HubEffect::Send>(); send && send->message.is<M::Revoke>()) {
                ASSERT_LT(i + 1, effects.size());
                ASSERT_EQ(effects[i + 1], HubEffect::showBubble(send->message.as<M::Revoke>()->takeId));
            }
        }
    }
}

}  // namespace hub_router_test
}  // namespace veska
