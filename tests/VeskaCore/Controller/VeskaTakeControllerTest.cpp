/*
 * Plays the service's side of a take controller's connections under virtual time, from the start
 * message to the release of the audio. A typical test starts a take, acknowledges it, appends
 * frames, ends or breaks the connection, and compares what the scripted transport, the store, the
 * event stream and the failure reporter recorded. The service's `prepare` hook gets the attempt's
 * index, counted from 0, and its transport, so refusals and held calls must be set up before the
 * attempt they are meant for. Frame times are measured from the start message of their own
 * connection. Small helpers bring a take to a known point, such as recording, reconnected, waiting
 * or stopped.
 */
#include "VeskaCore/Controller/VeskaTakeController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>

#include "ControllerTestSupport.h"
#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Retention/FileManagerRecordingStore.h"
#include "VeskaCore/Retention/StorageOption.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {
namespace {

using ::testing::ElementsAre;
using testkit::ControllerHarness;

// The clock and the transport's log count nanoseconds, while the tests reason in milliseconds.
constexpr std::uint64_t kMs = 1'000'000;
const std::string kAck = R"({"ev":"ack","format":"s16le","sample_rate":16000,"para":true})";
const std::string kAckWithoutPara = R"({"ev":"ack","format":"s16le","sample_rate":16000})";
const std::string kStop = R"({"type":"stop"})";

nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

// `range(3)` gives 0, 1, 2: the sequence numbers expected when a connection got its frames from
// the first one on, with no gap, no repeat and no change of order.
std::vector<std::uint32_t> range(std::uint32_t count) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    return values;
}

// Send times of the binary frames of one transport, relative to the moment its start message went out.
std::vector<std::uint64_t> frameOffsetsMs(const testkit::ScriptedTransport& transport) {
    std::vector<std::uint64_t> offsets;
    std::optional<std::uint64_t> origin;
    for (const auto& sent : transport.sent()) {
        // The first text is the start message and sets the origin; later texts, such as the stop,
        // are passed over. The start has to come before the first frame, because the origin is
        // read below without a check.
        if (sent.message.isText() && !origin) {
            origin = sent.atNs;
        } else if (sent.message.isBinary()) {
            // The division cuts to whole milliseconds, so a frame sent after 37.5 ms reads as 37.
            offsets.push_back((sent.atNs - *origin) / kMs);
        }
    }
    return offsets;
}

// How frames reach the transport: handed over at once while the pump idles (a transport that queues
// without waiting), always by the pump's own loop (one that cannot), or at once until the queue fills.
struct SendPath {
    const char* name;
    // Without a value the transport keeps its own behaviour. With 0 it refuses from the first
    // quick send, and with 3 it takes three before it refuses.
    std::optional<std::size_t> quickSends;
};
const SendPath kSendPaths[] = {{"quick", std::nullopt}, {"awaited", 0}, {"filling", 3}};

void useSendPath(ControllerHarness& harness, const SendPath& path) {
    if (path.quickSends) {
        const std::size_t accepted = *path.quickSends;
        // The hook is called for later attempts too, so a reconnected transport gets the same send
        // path as the first. Call this helper before the take starts, and do not set another
        // `prepare` afterwards, since that would replace this one. The number is captured by
        // value, so the hook does not refer to the caller's path.
        harness.service->prepare = [accepted](std::size_t, testkit::ScriptedTransport& transport) {
            transport.refuseQuickSendsAfter(accepted);
        };
    }
}

// A take whose first connection is acknowledged, frames reaching it the given way.
struct Recording {
    // Held by pointer because the controller's callbacks and the collector point into the harness,
    // which therefore must keep its address when the recording is returned or unpacked.
    std::unique_ptr<ControllerHarness> harness;
    std::shared_ptr<testkit::ScriptedTransport> transport;
};

Recording startRecording(const SendPath& path) {
    auto harness = std::make_unique<ControllerHarness>();
    useSendPath(*harness, path);
    harness->startTake();
    // The ack comes before the transport is handed out, so tests that use this helper begin in the
    // recording state with the start message already sent.
    harness->serverSends(kAck);
    auto transport = harness->transport(0);
    return {std::move(harness), std::move(transport)};
}

// Drives one take into a dropped connection with `frames` frames buffered, then lets the retry reconnect.
void dropAndReconnect(ControllerHarness& harness, std::size_t frames) {
    harness.startTake();
    harness.serverSends(kAck);
    // A frame holds 1600 samples, which is 100 ms at 16 kHz. Appending one each 100 ms is the pace
    // of live capture, so the frames reach the first connection without a backlog.
    for (std::size_t i = 0; i < frames; ++i) {
        harness.append(VeskaTakeController::frameSamples);
        harness.advanceMs(100);
    }
    harness.serverCloses(1006, "gone");
    ASSERT_TRUE(harness.state().is<TakeState::RetryingOffline>());
    // One second is enough for the retry to come due. The second connection has then sent its
    // start message and begins to resend the buffered frames, before the test has acknowledged it.
    harness.advanceMs(1000);
    ASSERT_EQ(harness.service->attempts(), 2U);
}

TEST(TakeControllerStart, FirstConnectionSendsStartWithoutReplayAndAsksForParagraphs) {
    ControllerHarness harness;
    harness.startTake();

    auto transport = harness.transport(0);
    ASSERT_TRUE(transport);
    // The controller was given an https base; it connects to the wss form of it, with the stream's
    // path added.
    EXPECT_EQ(transport->connectedURL(), "wss://dictation.test/api/v1/stream");
    EXPECT_EQ(transport->connectHeaders().count("X-Veska-Api"), 1U);
    const auto texts = transport->sentTexts();
    ASSERT_EQ(texts.size(), 1U);
    const auto start = parsed(texts[0]);
    EXPECT_EQ(start["type"], "start");
    EXPECT_EQ(start["client"], "veska-test/1");
    EXPECT_EQ(start["replay"], false);
    EXPECT_EQ(start["para"], true);
    // An open connection with the start message sent still counts as connecting. The service's ack
    // is what turns the take to recording.
    EXPECT_TRUE(harness.state().is<TakeState::Connecting>());

    harness.serverSends(kAck);
    EXPECT_TRUE(harness.state().is<TakeState::Recording>());
    EXPECT_THAT(harness.statesSeen(), ElementsAre(TakeState::connecting(), TakeState::recording()));
}

TEST(TakeControllerStart, RefusedUpgradesFailWithTheirCodes) {
    struct Case {
        const char* name;
        TransportCloseError error;
        std::string code;
        std::optional<std::int64_t> apiMajor;
    };
    const std::string outdatedBody =
        R"({"error":"client_outdated","major":3,"update_url":"https://update.test/get","message":"Please update"})";
    // The last column is the API major that the failure must carry. A 403 has none, a 426 takes it
    // from the body, here 3, and a 426 without a body falls back to the default notice, whose
    // major is 2.
    const std::vector<Case> cases = {
        {"403", TransportCloseError(1008, std::string(TransportCloseError::kForbiddenOrigin), 403), "forbidden_origin",
         std::nullopt},
        {"426 with body",
         TransportCloseError(1008, std::string("client_outdated"), 426,
                             std::vector<std::uint8_t>(outdatedBody.begin(), outdatedBody.end())),
         "client_outdated", 3},
        {"426 without body", TransportCloseError(1008, std::string("client_outdated"), 426), "client_outdated", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.service->prepare = [&](std::size_t, testkit::ScriptedTransport& transport) {
            transport.failConnectWith(std::make_exception_ptr(c.error));
        };
        harness.startTake();
        EXPECT_TRUE(harness.state().is<TakeState::Failed>());
        EXPECT_EQ(harness.get(harness.controller->failureCode()), c.code);
        EXPECT_FALSE(harness.get(harness.controller->failureIsRetryable()));
        const auto info = harness.get(harness.controller->failureApiInfo());
        ASSERT_EQ(info.has_value(), c.apiMajor.has_value());
        if (info) {
            EXPECT_EQ(info->major(), *c.apiMajor);
        }
        // The upgrade was refused, so the start message must not have been written to this
        // transport.
        EXPECT_TRUE(harness.transport(0)->sentTexts().empty());
    }
}

TEST(TakeControllerEvents, OnlyTheNewestStreamReceivesChanges) {
    ControllerHarness harness;
    // The harness subscribed first, in its constructor. This later subscription takes its place,
    // which is why `changes` stays empty while the change arrives here.
    auto second = harness.get(harness.controller->events());
    harness.startTake();
    EXPECT_TRUE(harness.changes.empty());
    auto next = harness.get(second.next());
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, TakeStateChange::stateChanged(TakeState::idle(), TakeState::connecting()));
}

TEST(TakeControllerEvents, TranscriptAndLanguageComeBeforeTheStateChangeOfTheSameEvent) {
    ControllerHarness harness;
    harness.startTake();
    // Drops the change to connecting, so that index 0 below is the first change caused by the
    // service's events.
    harness.changes.clear();
    harness.serverSends(R"({"ev":"lang","lang":"de","p":0.9,"t":1.0,"src":"auto"})");
    harness.serverSends(kAck);
    // Two events give two changes each: first the text update, then what the event is about. A
    // consumer that acts on the state change therefore already has the text and language that
    // belong to it.
    ASSERT_EQ(harness.changes.size(), 4U);
    EXPECT_TRUE(harness.changes[0].is<TakeStateChange::TextUpdated>());
    EXPECT_EQ(harness.changes[1], TakeStateChange::languageIdentified("de"));
    EXPECT_TRUE(harness.changes[2].is<TakeStateChange::TextUpdated>());
    EXPECT_EQ(harness.changes[3], TakeStateChange::stateChanged(TakeState::connecting(), TakeState::recording()));
}

// Each change carries what its consumer acts on, as the controller knew it when the change was published:
// nobody has to ask back (by then the take may have moved on).
// The completion carries the speech meter's verdict on every frame of its take, and a new take starts over.
TEST(TakeControllerEvents, TheCompletionCarriesTheSpeechVerdictOfItsOwnTake) {
    struct Case {
        const char* name;
        std::int16_t level;
        SpeechVerdict verdict;
    };
    // Three frames are 4800 samples or 300 ms, counted in 15 pieces, so one piece spans 20 ms. The
    // levels are relative to full scale: 1000 / 32768 is about 0.03, or -30 dB, and 20000 / 32768
    // is about 0.61, or -4 dB. Silence, whose logarithm does not exist, is shown as -100 dB.
    const Case cases[] = {
        {"silence", 0, {false, "voiced=0/15 floor=-100dB peak=-100dB"}},
        {"a steady quiet level, no louder than its own floor", 1000, {false, "voiced=0/15 floor=-30dB peak=-30dB"}},
        {"loud throughout", 20000, {true, "voiced=15/15 floor=-4dB peak=-4dB"}},
    };
    // One controller serves the three takes on purpose. If the meter were not reset, the second
    // verdict would count 30 pieces instead of 15.
    ControllerHarness harness;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.startTake();
        harness.serverSends(kAckWithoutPara);
        harness.append(3 * VeskaTakeController::frameSamples, c.level);
        harness.stop();
        // The pump sends one frame each 25 ms, so the three frames leave after 0, 25 and 50 ms,
        // and the stop has followed before the final arrives.
        harness.advanceMs(100);
        harness.serverSends(R"({"ev":"final","text":"hello"})");
        const auto* completed = harness.changes.back().as<TakeStateChange::Completed>();
        ASSERT_NE(completed, nullptr);
        EXPECT_EQ(completed->speech, c.verdict);
        // Ends this connection, so the next case starts its take on a controller that is done with
        // the last one.
        harness.serverCloses(1000);
    }
}

TEST(TakeControllerEvents, ChangesCarryTheirTakesFacts) {
    struct Case {
        const char* name;
        std::function<void(ControllerHarness&)> drive;
        TakeStateChange expected;
    };
    const std::string outdatedBody = R"({"error":"client_outdated","major":3,"message":"Please update"})";
    // Covers the common middle part of a take. The caller must have started it, because the ack is
    // sent to the connection made last.
    auto recordThenStop = [](ControllerHarness& harness) {
        harness.serverSends(kAck);
        harness.append(3 * VeskaTakeController::frameSamples);
        harness.stop();
        harness.advanceMs(100);
    };
    const std::vector<Case> cases = {
        {"final with unsure words, paragraphs asked for",
         [&](ControllerHarness& harness) {
             harness.startTake();
             recordThenStop(harness);
             // The range from 6 to 11, end not included, marks "world" as unsure.
             harness.serverSends(R"({"ev":"final","text":"hello world","uncertain":[[6,11]]})");
         },
         TakeStateChange::completed("hello world", {{6, 11}}, TakeStateChange::Paragraphs::awaited)},
        {"final without paragraphs",
         [&](ControllerHarness& harness) {
             harness.startTake();
             harness.serverSends(R"({"ev":"ack","format":"s16le","sample_rate":16000,"para":false})");
             harness.append(3 * VeskaTakeController::frameSamples);
             harness.stop();
             harness.advanceMs(100);
             harness.serverSends(R"({"ev":"final","text":"hello"})");
         },
         TakeStateChange::completed("hello", {}, TakeStateChange::Paragraphs::notAwaited)},
        {"refused upgrade of an outdated client",
         [&](ControllerHarness& harness) {
             // The hook is set before the start, since the attempt it must refuse is made while
             // `startTake` runs.
             harness.service->prepare = [&](std::size_t, testkit::ScriptedTransport& transport) {
                 transport.failConnectWith(std::make_exception_ptr(
                     TransportCloseError(1008, std::string("client_outdated"), 426,
                                         std::vector<std::uint8_t>(outdatedBody.begin(), outdatedBody.end()))));
             };
             harness.startTake();
         },
         TakeStateChange::failed("client_outdated", TakeStateChange::Retry::refused, "client_outdated",
                                 ApiInfo(3, std::nullopt, "Please update"))},
        {"outdated without a notice takes the default one",
         [&](ControllerHarness& harness) {
             harness.service->prepare = [&](std::size_t, testkit::ScriptedTransport& transport) {
                 transport.failConnectWith(
                     std::make_exception_ptr(TransportCloseError(1008, std::string("client_outdated"), 426)));
             };
             harness.startTake();
         },
         TakeStateChange::failed("client_outdated", TakeStateChange::Retry::refused, "client_outdated",
                                 ApiCompat::defaultOutdatedInfo())},
        {"service error the user may retry",
         [&](ControllerHarness& harness) {
             harness.startTake();
             harness.serverSends(kAck);
             harness.append(3 * VeskaTakeController::frameSamples);
             // The close carries no reason text, so the word "internal" in the expected failure is
             // derived from the code 1011.
             harness.serverCloses(1011);
         },
         TakeStateChange::failed("Server error: internal (1011)", TakeStateChange::Retry::allowed, "internal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        c.drive(harness);
        // Searches by the kind of change alone and compares the whole value afterwards. State and
        // text changes around it do not matter, and a wrong field shows up as a difference instead
        // of as a missing change.
        const auto found = std::find_if(harness.changes.begin(), harness.changes.end(), [&](const auto& change) {
            return change.value().index() == c.expected.value().index();
        });
        ASSERT_NE(found, harness.changes.end());
        EXPECT_EQ(*found, c.expected);
    }
}

// The cap is a change of its own, once, right after the stop it caused.
TEST(TakeControllerEvents, TheTenMinuteCapIsPublishedOnceAfterItsStop) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    // 6000 frames of 100 ms are exactly ten minutes, which the take may still hold. The cap is
    // reached by the first frame after them.
    harness.append(6000 * VeskaTakeController::frameSamples);
    harness.changes.clear();
    // Three frames too many arrive in one call, and the cap must still be published a single time.
    harness.append(3 * VeskaTakeController::frameSamples);
    ASSERT_EQ(std::count(harness.changes.begin(), harness.changes.end(), TakeStateChange::capReached()), 1);
    const auto cap = std::find(harness.changes.begin(), harness.changes.end(), TakeStateChange::capReached());
    // Guards the step back below: there is no element before the first one.
    ASSERT_NE(cap, harness.changes.begin());
    const auto* stop = std::prev(cap)->as<TakeStateChange::StateChanged>();
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->to.is<TakeState::Stopping>());
}

TEST(TakeControllerEvents, InvalidTextAndStaleConnectionsChangeNothing) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    harness.changes.clear();
    // The first text is no JSON at all, and the second is JSON with a known event name but without
    // its other fields. Both must be dropped without a text update.
    harness.serverSends("not json");
    harness.serverSends(R"({"ev":"partial"})");
    EXPECT_TRUE(harness.changes.empty());

    // Keeps the first transport at hand, so that it can speak again after the controller has given
    // its connection up.
    auto first = harness.transport(0);
    harness.serverCloses(1006, "gone");
    harness.changes.clear();
    first->serverSendsText(R"({"ev":"partial","engine":"e","idx":0,"text":"late"})");
    // The text went straight to the transport and not through `serverSends`, so the loop has to be
    // run here. Otherwise the list would be empty just because nothing had been handled yet.
    harness.settle();
    EXPECT_TRUE(harness.changes.empty());
}

TEST(TakeControllerCompletion, FinalThenParagraphEndsTheTakeAndClosesWithPara) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    // Three whole frames and half of a fourth. The remaining 800 samples stay behind until the
    // stop, which sends them as a shorter last frame, so four sequence numbers are expected below.
    harness.append(3 * VeskaTakeController::frameSamples + 800);
    harness.stop();
    // Frames 0 to 3 leave after 0, 25, 50 and 75 ms, and the stop message comes after the last of
    // them.
    harness.advanceMs(100);
    auto transport = harness.transport(0);
    EXPECT_THAT(transport->sentFrameSeqs(), ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(transport->sentTexts().back(), kStop);
    // The last, shorter frame: 800 samples.
    EXPECT_EQ(transport->sent()[4].message.bytes().size(), AudioFrame::headerBytes + 1600);
    EXPECT_TRUE(harness.state().is<TakeState::Stopping>());

    // The final's text has spaces at both ends; the published completion must carry it trimmed.
    // The take is done at this point, but its connection stays open because the ack agreed to send
    // paragraphs.
    harness.serverSends(R"({"ev":"final","text":" hello world "})");
    EXPECT_TRUE(harness.state().is<TakeState::Done>());
    EXPECT_TRUE(harness.get(harness.controller->paraAwaited()));
    harness.serverSends(R"({"ev":"para","text":" hello world ","breaks":[]})");

    // Keeps just the two kinds whose order matters, so text and state changes between them cannot
    // disturb the comparison.
    std::vector<std::string> published;
    for (const auto& change : harness.changes) {
        if (const auto* completed = change.as<TakeStateChange::Completed>()) {
            published.push_back("completed:" + completed->finalText);
        } else if (change.is<TakeStateChange::ParaEnded>()) {
            published.push_back("para");
        }
    }
    EXPECT_THAT(published, ElementsAre("completed:hello world", "para"));
    ASSERT_TRUE(transport->closed());
    EXPECT_EQ(transport->closed()->code, 1000);
    EXPECT_EQ(transport->closed()->reason, "para");
}

TEST(TakeControllerCompletion, CancelClosesWithCancelledAndPublishesOnlyTheStateChange) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    harness.append(VeskaTakeController::frameSamples);
    harness.changes.clear();
    harness.run(harness.controller->cancelTake());
    // The list is compared as a whole, so a completion or a failure published by the cancel would
    // break it.
    EXPECT_THAT(harness.changes, ElementsAre(TakeStateChange::stateChanged(TakeState::recording(), TakeState::idle())));
    ASSERT_TRUE(harness.transport(0)->closed());
    EXPECT_EQ(harness.transport(0)->closed()->reason, "cancelled");
    // Audio after the cancel goes nowhere.
    harness.append(VeskaTakeController::frameSamples);
    EXPECT_EQ(harness.transport(0)->sentFrameSeqs().size(), 1U);
}

TEST(TakeControllerCompletion, ConnectTimeoutClosesTheHangingAttemptAndRetries) {
    ControllerHarness harness;
    // The first attempt alone hangs. The retry must find a transport that connects, or the second
    // start message could not be read.
    harness.service->prepare = [](std::size_t attempt, testkit::ScriptedTransport& transport) {
        if (attempt == 0) {
            transport.holdConnect();
        }
    };
    // `start` is used instead of `run`, because the operation waits for the connection and `run`
    // would report it as unfinished.
    Task starting = harness.start(harness.controller->startTake(std::nullopt, std::nullopt));
    harness.settle();
    EXPECT_FALSE(starting.isFinished());
    // The connect deadline is ten seconds. When it passes, the hanging attempt is closed, which
    // also lets `startTake` return.
    harness.advanceMs(10'000);
    EXPECT_TRUE(starting.isFinished());
    ASSERT_TRUE(harness.transport(0)->closed());
    EXPECT_EQ(harness.transport(0)->closed()->reason, "connect_timeout");
    EXPECT_TRUE(harness.state().is<TakeState::RetryingOffline>());
    harness.advanceMs(1000);
    ASSERT_EQ(harness.service->attempts(), 2U);
    // The first attempt never sent a start message, yet the second one says `replay`: the flag
    // marks a later connection of the same take, whether or not frames went out before.
    EXPECT_EQ(parsed(harness.transport(1)->sentTexts().at(0))["replay"], true);
}

TEST(TakeControllerCompletion, ATransportThatCannotBeMadeIsRetriedLikeAFailedConnect) {
    ControllerHarness harness;
    harness.service->prepare = [](std::size_t attempt, testkit::ScriptedTransport&) {
        if (attempt == 0) {
            // The exception comes out while the service prepares the transport, so the controller
            // has no connection to close. It must treat this like a network failure and plan a
            // retry.
            throw std::runtime_error("no event loop");
        }
    };
    harness.startTake();
    EXPECT_TRUE(harness.state().is<TakeState::RetryingOffline>());
    harness.advanceMs(1000);
    // The attempt that failed to produce a transport is counted too, so the working one has index
    // 1.
    ASSERT_EQ(harness.service->attempts(), 2U);
    EXPECT_EQ(parsed(harness.transport(1)->sentTexts().at(0))["replay"], true);
}

TEST(TakeControllerShutdown, EndsTasksAndConnectionAndIgnoresLaterCalls) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    harness.run(harness.controller->shutdown());
    ASSERT_TRUE(harness.transport(0)->closed());
    // 1001 is the WebSocket code for an endpoint that is going away, and differs from the 1000 of
    // a take that ended normally.
    EXPECT_EQ(harness.transport(0)->closed()->code, 1001);
    harness.append(VeskaTakeController::frameSamples);
    // A minute is longer than the retry and connect delays seen in these tests, so a timer that
    // outlived the shutdown would show as a second attempt.
    harness.advanceMs(60'000);
    EXPECT_TRUE(harness.transport(0)->sentFrameSeqs().empty());
    EXPECT_EQ(harness.service->attempts(), 1U);
    EXPECT_EQ(harness.clock->pendingSleepCount(), 0U);
}

TEST(TakeControllerShutdown, DroppingTheControllerEndsItsIdlePumpTimersAndConnection) {
    for (const bool dropFirst : {false, true}) {
        SCOPED_TRACE(dropFirst ? "retry timer sleeping" : "pump idle on a live connection");
        ControllerHarness harness;
        harness.startTake();
        harness.serverSends(kAck);
        // The test's own share keeps the transport readable after the controller is gone.
        auto transport = harness.transport(0);
        if (dropFirst) {
            harness.serverCloses(1006, "gone");
            ASSERT_GT(harness.clock->pendingSleepCount(), 0U);  // retry and outage-window timers
        }
        // Destroys the controller without calling `shutdown`. Its destructor alone has to wake the
        // sleeping timers and the idle pump and close a live connection, since nobody is left to
        // do it later.
        harness.controller.reset();
        harness.settle();
        EXPECT_EQ(harness.clock->pendingSleepCount(), 0U);
        // In the other case the service had already closed the connection, and there is none for
        // the controller to end.
        if (!dropFirst) {
            ASSERT_TRUE(transport->closed());
            EXPECT_EQ(transport->closed()->code, 1001);
        }
        // No task of the controller is left waiting: the context ran out of work.
        EXPECT_TRUE(harness.io.stopped());
    }
}

// ---- the paced pump, under virtual time ----

TEST(TakeControllerPump, LiveFramesLeaveAsSoonAsTheyAreBuffered) {
    for (const SendPath& path : kSendPaths) {
        SCOPED_TRACE(path.name);
        auto [harness, transport] = startRecording(path);
        for (int i = 0; i < 10; ++i) {
            harness->append(VeskaTakeController::frameSamples);
            harness->advanceMs(100);
        }
        EXPECT_EQ(transport->sentFrameSeqs(), range(10));
        const auto offsets = frameOffsetsMs(*transport);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            // Capture delivers a frame each 100 ms and the pump may send one each 25 ms, so a
            // frame never has to wait. Frame 3 leaves exactly at 300 ms on each send path.
            EXPECT_EQ(offsets[i], i * 100) << "frame " << i;
        }
    }
}

// Live frames keep the pace too: one captured sooner after the one before than the rate allows waits for its
// turn, whichever way it reaches the transport.
TEST(TakeControllerPump, AFrameSoonerThanTheRateAllowsWaitsForItsTurn) {
    for (const SendPath& path : kSendPaths) {
        SCOPED_TRACE(path.name);
        auto [harness, transport] = startRecording(path);
        harness->append(VeskaTakeController::frameSamples);
        harness->advanceMs(10);
        harness->append(VeskaTakeController::frameSamples);
        // Frame 0 left at 0 ms, so frame 1 is not due before 25 ms. At 10 ms it is buffered but
        // must still be held back, even where the transport would take it at once.
        EXPECT_EQ(transport->sentFrameSeqs(), range(1));
        harness->advanceMs(100);
        EXPECT_EQ(transport->sentFrameSeqs(), range(2));
        EXPECT_THAT(frameOffsetsMs(*transport), ElementsAre(0U, 25U));
    }
}

// Hands the chunks over from a coroutine on the controller's executor, notes how many frames the transport
// had by then, and stops.
Awaitable<void> submitThenStop(VeskaTakeController* controller, std::vector<std::vector<std::int16_t>> chunks,
                               std::shared_ptr<testkit::ScriptedTransport> transport, std::size_t* sentBeforeStop) {
    for (auto& chunk : chunks) {
        controller->submitAudio(std::move(chunk));
    }
    *sentBeforeStop = transport->sentFrameSeqs().size();
    co_await controller->stopTake();
}

// Audio handed over without waiting is cut into frames across the calls, in call order, and comes before an
// operation called after it: posted when handed over from outside the loop, appended on the spot from a
// coroutine on it (its first frame is with the transport before the call returns).
TEST(TakeControllerAudio, SubmittedAudioKeepsItsOrderAndComesBeforeALaterStop) {
    // The three chunks hold 4000 + 2400 + 800 = 7200 samples: four frames of 1600 and 800 left
    // over. None of the chunks but the last ends where the others' borders would make it easy: the
    // first alone fills two and a half frames, so samples of different calls have to share a
    // frame.
    const std::vector<std::vector<std::int16_t>> chunks = {
        std::vector<std::int16_t>(4000, 1), std::vector<std::int16_t>(2400, 2), std::vector<std::int16_t>(800, 3)};
    std::vector<std::int16_t> all;
    for (const auto& chunk : chunks) {
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    for (const bool fromTheLoop : {false, true}) {
        SCOPED_TRACE(fromTheLoop ? "from the loop" : "from outside");
        auto [harness, transport] = startRecording(kSendPaths[0]);
        if (fromTheLoop) {
            std::size_t sentBeforeStop = 0;
            harness->run(submitThenStop(harness->controller.get(), chunks, transport, &sentBeforeStop));
            // The audio was appended inside the call, so frame 0 left before the stop was asked
            // for. The pace holds the later ones back, hence a lower bound and not a full count.
            EXPECT_GE(sentBeforeStop, 1U);
        } else {
            for (const auto& chunk : chunks) {
                harness->controller->submitAudio(chunk);
            }
            // Handing audio over from outside only posts it. The loop has not run since, so the
            // transport cannot have a frame yet.
            EXPECT_TRUE(transport->sentFrameSeqs().empty());
            // `stop` runs the loop, where the posted chunks come first because they were posted
            // first. If the stop overtook them, their samples would be missing below.
            harness->stop();
        }
        harness->advanceMs(1000);
        EXPECT_EQ(transport->sentFrameSeqs(), range(5));  // four whole frames, then the stop's remainder
        EXPECT_EQ(transport->sentTexts().back(), kStop);
        std::vector<std::int16_t> buffered;
        for (const AudioFrame& frame : harness->get(harness->controller->bufferedFrames())) {
            const auto samples = frame.toInt16Samples();
            buffered.insert(buffered.end(), samples.begin(), samples.end());
        }
        // Compares the samples one by one. The values 1, 2 and 3 tell the chunks apart, so a
        // swapped, lost or doubled piece shows even when the number of frames is right.
        EXPECT_EQ(buffered, all);
    }
}

// A capture begins before its take does: what it hands over before the take starts goes into that take first,
// in order, and reaches the service with the rest once the take is connected. A newer capture's hold drops what an
// older one held; audio handed over with no hold before a take is not that take's.
TEST(TakeControllerAudio, AudioOfACaptureBegunBeforeItsTakeGoesIntoThatTakeFirst) {
    struct Case {
        const char* name;
        int holds;
        // The first samples of the expected frames. Chunk 1 is lost when a second hold follows it,
        // and without a hold just chunk 3, handed over after the start, belongs to the take.
        std::vector<std::int16_t> sent;
    };
    const Case cases[] = {
        {"one hold", 1, {1, 2, 3}},
        {"held again before the take", 2, {2, 3}},
        {"no hold", 0, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        auto chunkOf = [](std::int16_t value) {
            return std::vector<std::int16_t>(VeskaTakeController::frameSamples, value);
        };
        if (c.holds >= 1) {
            harness.controller->holdAudioForNextTake();
        }
        harness.controller->submitAudio(chunkOf(1));
        if (c.holds >= 2) {
            harness.controller->holdAudioForNextTake();
        }
        harness.controller->submitAudio(chunkOf(2));
        // Lets the controller handle the two chunks while there is no take yet. Without this they
        // would still be queued when the take starts, and the case without a hold would prove
        // nothing.
        harness.settle();
        harness.startTake();
        harness.controller->submitAudio(chunkOf(3));
        harness.serverSends(kAckWithoutPara);
        harness.advanceMs(1000);
        std::vector<std::int16_t> firsts;
        for (const AudioFrame& frame : harness.get(harness.controller->bufferedFrames())) {
            // A chunk is exactly one frame filled with one value, so the first sample is enough to
            // name the chunk it came from.
            firsts.push_back(frame.toInt16Samples().front());
        }
        EXPECT_EQ(firsts, c.sent);
        EXPECT_EQ(harness.transport(0)->sentFrameSeqs().size(), c.sent.size());
    }
}

TEST(TakeControllerPump, ReplayAfterADropResendsTheWholeTakeAtFourTimesRealTime) {
    for (const SendPath& path : kSendPaths) {
        SCOPED_TRACE(path.name);
        ControllerHarness harness;
        useSendPath(harness, path);
        dropAndReconnect(harness, 50);
        auto second = harness.transport(1);
        EXPECT_EQ(parsed(second->sentTexts().at(0))["replay"], true);
        // The last of 50 frames is due after 49 x 25 = 1225 ms, so two seconds cover the whole
        // replay. The second connection has not been acknowledged yet: the frames follow its start
        // message without waiting for the ack.
        harness.advanceMs(2000);
        EXPECT_EQ(second->sentFrameSeqs(), range(50));
        const auto offsets = frameOffsetsMs(*second);
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            // Offsets are exact multiples of the interval, counted from the start message. A pump
            // that added up its own delays would drift away from them.
            EXPECT_EQ(offsets[k], k * 25) << "frame " << k;
        }
        // Frames captured after the replay follow in order, one at a time or several at once.
        harness.serverSends(kAck);
        harness.append(VeskaTakeController::frameSamples);
        harness.advanceMs(100);
        EXPECT_EQ(second->sentFrameSeqs(), range(51));
        // The three frames are buffered together and leave 25 ms apart, which fits into the 100 ms
        // that follow.
        harness.append(3 * VeskaTakeController::frameSamples);
        harness.advanceMs(100);
        EXPECT_EQ(second->sentFrameSeqs(), range(54));
    }
}

TEST(TakeControllerPump, TheServiceRateTakesOverFromTheNextFrame) {
    ControllerHarness harness;
    dropAndReconnect(harness, 40);
    auto second = harness.transport(1);
    harness.advanceMs(250);  // frames 0..10 are out
    // Cuts the closing brace off the ack and adds one more field before closing it again.
    harness.serverSends(kAck.substr(0, kAck.size() - 1) + R"(,"replay_max_rate":2.0})");
    harness.advanceMs(3000);
    const auto offsets = frameOffsetsMs(*second);
    ASSERT_EQ(offsets.size(), 40U);
    // Rate 2.0 means 50 ms between frames. Frame 11 was already waiting for its old time, 275 ms,
    // when the rate arrived, so the check begins with frame 12. That one is due at 12 x 50 = 600
    // ms, counted from the start message and not from the moment of the change.
    for (std::size_t i = 12; i < offsets.size(); ++i) {
        EXPECT_EQ(offsets[i], i * 50) << "frame " << i;
    }
}

TEST(TakeControllerPump, UnusableServiceRatesKeepTheCurrentRate) {
    struct Case {
        const char* rate;
        std::uint64_t intervalNs;
    };
    // The first four rates leave 25 ms in force: zero and a negative rate have no interval, and
    // for 1e-300 and 5e-12 it would not fit, since 100 ms / 5e-12 is 2e19 ns and 64 bits end near
    // 1.8e19. At 1e12 the interval is cut to 0, which is allowed and means no pause.
    const std::vector<Case> cases = {
        {"0", 25 * kMs},     {"-2.5", 25 * kMs},  {"1e-300", 25 * kMs},
        {"5e-12", 25 * kMs}, {"8.0", 12'500'000}, {"1e12", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ControllerHarness harness;
        dropAndReconnect(harness, 20);
        harness.serverSends(kAck.substr(0, kAck.size() - 1) + R"(,"replay_max_rate":)" + c.rate + "}");
        harness.advanceMs(1000);
        const auto offsets = frameOffsetsMs(*harness.transport(1));
        ASSERT_EQ(offsets.size(), 20U);
        // Frame 1 was due one old interval (25 ms) after the origin; from frame 2 on the rate read after the
        // ack counts, and a frame that is already due leaves at once.
        for (std::size_t i = 2; i < offsets.size(); ++i) {
            // With 12.5 ms, frame 2 is due at 25 ms and frame 3 at 37.5, read as 37. With an
            // interval of 0 each later frame was due long ago and leaves together with frame 1 at
            // 25 ms, which is why 25 is the lower limit.
            EXPECT_EQ(offsets[i], std::max<std::uint64_t>(25, i * c.intervalNs / kMs)) << "frame " << i;
        }
    }
}

TEST(TakeControllerPump, StopFollowsTheLastFrameOncePerConnection) {
    for (const SendPath& path : kSendPaths) {
        SCOPED_TRACE(path.name);
        ControllerHarness harness;
        useSendPath(harness, path);
        dropAndReconnect(harness, 8);
        // The eight replayed frames need 7 x 25 = 175 ms, so the replay is over before two live
        // frames are added.
        harness.advanceMs(1000);
        harness.serverSends(kAck);
        harness.append(2 * VeskaTakeController::frameSamples);
        harness.stop();
        // A second stop on a take that is already stopping must not send a second stop message.
        harness.stop();
        harness.advanceMs(1000);
        auto second = harness.transport(1);
        const auto sent = second->sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(second->sentFrameSeqs(), range(10));
        EXPECT_TRUE(sent.back().message.isText());
        EXPECT_EQ(sent.back().message.textValue(), kStop);
        const auto texts = second->sentTexts();
        // Counted over the whole connection, because looking at the last message alone would miss
        // a stop sent too early, for example between the replay and the live frames.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kStop), 1);
        EXPECT_EQ(harness.transport(0)->sentTexts().size(), 1U);  // the dropped connection got only its start
    }
}

TEST(TakeControllerPump, TheTenMinuteCapStopsTheTakeAfterFrame5999) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    harness.append(6000 * VeskaTakeController::frameSamples);
    // Exactly 6000 frames do not reach the cap yet; the one appended next does.
    EXPECT_FALSE(harness.get(harness.controller->capReached()));
    harness.append(VeskaTakeController::frameSamples);
    EXPECT_TRUE(harness.get(harness.controller->capReached()));
    EXPECT_TRUE(harness.state().is<TakeState::Stopping>());
    harness.append(VeskaTakeController::frameSamples);  // ignored: the take is stopped
    // Appended in one go, the frames form a backlog. The last is due after 5999 x 25 = 149,975 ms,
    // and the advance of 150,100 ms leaves room for the stop behind it.
    harness.advanceMs(6000 * 25 + 100);
    auto transport = harness.transport(0);
    EXPECT_EQ(transport->sentFrameSeqs(), range(6000));
    EXPECT_EQ(transport->sent().back().message.textValue(), kStop);
    // The frame that reached the cap was not buffered, and neither was the one after it.
    EXPECT_EQ(harness.get(harness.controller->bufferedFrames()).size(), 6000U);
}

// ---- the recording store and the retention table ----

struct RetentionCase {
    const char* name;
    RetentionPolicy policy;
    // What happens after the take reached waiting (five failed attempts).
    enum class Then { nothing, finalText, fatalFailure, cancel, discard, newTake } then;
    std::vector<std::string> expectedCalls;  // after the first save of the waiting take
    // Whether the store still holds "take-1" at the end, checked besides the calls because a
    // policy may need no call at all to keep it.
    bool recordingStays;
};

void reachWaiting(ControllerHarness& harness) {
    // Attempts 0 to 4 find the network refusing, and attempt 5 gets a 403, which is final. A test
    // that wants the next attempt to succeed has to clear this hook before it retries; one that
    // wants a fatal failure leaves it in place.
    harness.service->prepare = [](std::size_t attempt, testkit::ScriptedTransport& transport) {
        if (attempt < 5) {
            transport.failConnectWith(
                std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_refused))));
        } else if (attempt == 5) {
            transport.failConnectWith(std::make_exception_ptr(
                TransportCloseError(1008, std::string(TransportCloseError::kForbiddenOrigin), 403)));
        }
    };
    harness.startTake(RecordingID("take-1"));
    // The audio arrives while no connection exists. It stays buffered in the controller, and it is
    // what the waiting take saves.
    harness.append(5 * VeskaTakeController::frameSamples);
    // The start made attempt 0, and four steps of one second bring attempts 1 to 4. The fifth
    // failure turns the take from retrying to waiting.
    for (int i = 0; i < 4; ++i) {
        harness.advanceMs(1000);
    }
    ASSERT_TRUE(harness.state().is<TakeState::Waiting>());
}

TEST(TakeControllerRetention, WaitingSavesAndTheTableDecidesWhatStays) {
    using Then = RetentionCase::Then;
    // The list of calls leaves out the first save. For "until text, final" the store sees save and
    // then delete, so the row says delete. For "until deleted, final" it sees a second save, which
    // records that the text has arrived.
    const std::vector<RetentionCase> cases = {
        {"until text, waiting", RetentionPolicy::untilText, Then::nothing, {}, true},
        {"until text, final", RetentionPolicy::untilText, Then::finalText, {"delete"}, false},
        {"until deleted, final", RetentionPolicy::untilDeleted, Then::finalText, {"save"}, true},
        {"until text, fatal failure", RetentionPolicy::untilText, Then::fatalFailure, {"delete"}, false},
        {"until deleted, fatal failure", RetentionPolicy::untilDeleted, Then::fatalFailure, {}, true},
        {"until text, cancel", RetentionPolicy::untilText, Then::cancel, {"delete"}, false},
        {"until deleted, cancel", RetentionPolicy::untilDeleted, Then::cancel, {}, true},
        {"until deleted, discard", RetentionPolicy::untilDeleted, Then::discard, {"delete"}, false},
        {"until text, new take", RetentionPolicy::untilText, Then::newTake, {"delete"}, false},
        {"until deleted, new take", RetentionPolicy::untilDeleted, Then::newTake, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness(c.policy);
        reachWaiting(harness);
        auto calls = harness.store->calls();
        // Waiting saves once under both policies, even under the one that keeps audio no longer
        // than until its text.
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].operation, "save");
        EXPECT_EQ(calls[0].id, RecordingID("take-1"));
        EXPECT_EQ(calls[0].sampleCount, 5 * VeskaTakeController::frameSamples);
        EXPECT_TRUE(calls[0].meta->isWaiting);
        EXPECT_FALSE(calls[0].meta->textArrivedAt);

        switch (c.then) {
            case Then::nothing:
                break;
            case Then::finalText:
                // Removes the refusals, so that the user's retry connects.
                harness.service->prepare = nullptr;
                harness.run(harness.controller->retry());
                harness.serverSends(kAckWithoutPara);
                harness.serverSends(R"({"ev":"final","text":"hello"})");
                break;
            case Then::fatalFailure:
                // The waiting take's own retry timer reaches the refusing attempt.
                harness.advanceMs(30'000);
                ASSERT_TRUE(harness.state().is<TakeState::Failed>());
                break;
            case Then::cancel:
                harness.run(harness.controller->cancelTake());
                break;
            case Then::discard:
                harness.run(harness.controller->discard());
                break;
            case Then::newTake:
                // The machine ignores a start while waiting, but the controller forgets the recording's id:
                // under "until text" the recording must not outlive that.
                harness.service->prepare = nullptr;
                harness.startTake(RecordingID("take-2"));
                break;
        }
        calls = harness.store->calls();
        std::vector<std::string> after;
        for (std::size_t i = 1; i < calls.size(); ++i) {
            after.push_back(calls[i].operation);
            // Holds for the new take as well: what happens to the store then concerns the old
            // recording and not "take-2".
            EXPECT_EQ(calls[i].id, RecordingID("take-1"));
        }
        EXPECT_EQ(after, c.expectedCalls);
        // The second save replaces the facts of the first: the recording no longer waits and has
        // the time its text arrived.
        if (c.then == Then::finalText && c.policy == RetentionPolicy::untilDeleted) {
            EXPECT_FALSE(calls.back().meta->isWaiting);
            EXPECT_TRUE(calls.back().meta->textArrivedAt);
        }
        const auto stored = harness.store->storedIds();
        EXPECT_EQ(std::count(stored.begin(), stored.end(), "take-1") == 1, c.recordingStays);
    }
}

// The recording is saved from the buffered frames, which the final text clears: a policy that keeps audio
// with its text must still save every sample, also after the take waited and was replayed.
TEST(TakeControllerRetention, AKeptRecordingSavedWithItsTextHoldsTheWholeTake) {
    for (const bool waitedFirst : {false, true}) {
        SCOPED_TRACE(waitedFirst ? "replayed after waiting" : "live");
        ControllerHarness harness(RetentionPolicy::untilDeleted);
        std::size_t samples = 0;
        if (waitedFirst) {
            reachWaiting(harness);
            samples = 5 * VeskaTakeController::frameSamples;
            harness.service->prepare = nullptr;
            // No time passes between this retry and the final, so the pump has had no turn to
            // resend the later frames. The save must take the samples from the buffer and not from
            // what went out on the new connection.
            harness.run(harness.controller->retry());
            harness.serverSends(kAckWithoutPara);
        } else {
            harness.startTake(RecordingID("take-1"));
            harness.serverSends(kAck);
            // The half frame at the end is what a save could easily miss: 3 x 1600 + 800 = 5600
            // samples are expected.
            harness.append(3 * VeskaTakeController::frameSamples + 800);
            samples = 3 * VeskaTakeController::frameSamples + 800;
            harness.stop();
            harness.advanceMs(100);
        }
        harness.serverSends(R"({"ev":"final","text":"hello"})");
        const auto calls = harness.store->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().operation, "save");
        EXPECT_TRUE(calls.back().meta->textArrivedAt);
        EXPECT_EQ(calls.back().sampleCount, samples);
    }
}

TEST(TakeControllerRetention, WithoutAStoreNothingIsSaved) {
    // Without a store the waiting and the discard must still work; the test is that the take gets
    // back to idle although there is nowhere to save or delete.
    ControllerHarness harness(RetentionPolicy::untilText, false);
    reachWaiting(harness);
    harness.run(harness.controller->discard());
    EXPECT_TRUE(harness.state().is<TakeState::Idle>());
}

// ---- failures handled without ending the take reach the failure reporter ----

TEST(TakeControllerFailureReports, ARecordingThatCouldNotBeSavedIsReportedAndStillReplayed) {
    ControllerHarness harness(RetentionPolicy::untilText);
    harness.store->setSaveOutcome(testkit::MemoryRecordingStore::Outcome::fail);
    reachWaiting(harness);
    // Each of the five refused attempts is reported as it happens; the save, once, as the take parks.
    using Kind = ControllerFailure::Kind;
    EXPECT_THAT(harness.failureKinds(), ElementsAre(Kind::connect, Kind::connect, Kind::connect, Kind::connect,
                                                    Kind::connect, Kind::saveRecording));
    ASSERT_FALSE(harness.failures.empty());
    EXPECT_EQ(harness.failures.back().kind, ControllerFailure::Kind::saveRecording);
    // The report names the recording, so its owner can tell which one is missing from the disk.
    EXPECT_NE(harness.failures.back().detail.find("take-1"), std::string::npos);
    EXPECT_TRUE(harness.store->storedIds().empty());

    // The samples stayed in memory: the user's retry sends the whole take.
    harness.service->prepare = nullptr;
    harness.run(harness.controller->retry());
    harness.serverSends(kAckWithoutPara);
    harness.advanceMs(2000);
    // The five frames appended before the failed save are sent from the first one on, which shows
    // that a failed write does not clear the buffer.
    EXPECT_EQ(harness.service->last()->sentFrameSeqs(), range(5));
    EXPECT_EQ(parsed(harness.service->last()->sentTexts().at(0))["replay"], true);
}

TEST(TakeControllerFailureReports, AnUnsavedWaitingRecordingIsNotDeletedAsIfSaved) {
    ControllerHarness harness(RetentionPolicy::untilText);
    harness.store->setSaveOutcome(testkit::MemoryRecordingStore::Outcome::fail);
    reachWaiting(harness);
    harness.service->prepare = nullptr;
    harness.startTake(RecordingID("take-2"));
    // Under `untilText` a new take would delete the old waiting recording. Here its save failed,
    // so there is nothing to delete, and a delete call would show up in this loop.
    for (const auto& call : harness.store->calls()) {
        EXPECT_EQ(call.operation, "save");
    }
}

TEST(TakeControllerFailureReports, AFailedDeleteIsReported) {
    ControllerHarness harness(RetentionPolicy::untilText);
    harness.store->setDeleteOutcome(testkit::MemoryRecordingStore::Outcome::fail);
    harness.startTake(RecordingID("take-1"));
    harness.serverSends(kAckWithoutPara);
    harness.append(VeskaTakeController::frameSamples);
    harness.serverSends(R"({"ev":"final","text":"hello"})");
    // This take never waited, so nothing was saved before. The final text still asks the store to
    // delete the recording, and the failure of that one call is the sole report.
    EXPECT_THAT(harness.failureKinds(), ElementsAre(ControllerFailure::Kind::deleteRecording));
    // The take itself completed.
    EXPECT_EQ(harness.changes.back(), TakeStateChange::completed("hello"));
}

TEST(TakeControllerFailureReports, AStartMessageThatCannotBeWrittenFailsTheAttempt) {
    ControllerHarness harness;
    // Language tags that are not UTF-8 cannot be written as JSON text.
    harness.run(harness.controller->startTake(std::vector<std::string>{"\xff"}, std::nullopt));
    EXPECT_THAT(harness.failureKinds(), ElementsAre(ControllerFailure::Kind::encodeStart));
    // The failure arises in the controller, before a message is sent, but it is shown like a
    // refusal by the service: a protocol error with code 1008. It cannot be retried, since the
    // same tags would fail again.
    EXPECT_EQ(harness.state(), TakeState::failed("Protocol error: bad_start (1008)"));
    EXPECT_FALSE(harness.get(harness.controller->failureIsRetryable()));
    auto transport = harness.transport(0);
    // The connection was open by then. It gets no text and is closed with the same reason that the
    // failure names.
    EXPECT_TRUE(transport->sentTexts().empty());
    ASSERT_TRUE(transport->closed());
    EXPECT_EQ(transport->closed()->reason, "bad_start");
    // Audio goes nowhere and nothing retries.
    harness.append(VeskaTakeController::frameSamples);
    harness.advanceMs(60'000);
    EXPECT_TRUE(transport->sentFrameSeqs().empty());
    EXPECT_EQ(harness.service->attempts(), 1U);
}

TEST(TakeControllerFailureReports, FailedSendsAndClosesAreReported) {
    for (const SendPath& path : kSendPaths) {
        SCOPED_TRACE(path.name);
        auto [harness, transport] = startRecording(path);
        // Set after the ack, so the start message went through and only what follows fails.
        transport->failSends(true);
        for (int i = 0; i < 5; ++i) {
            harness->append(VeskaTakeController::frameSamples);
            harness->advanceMs(100);
        }
        // One report for the connection's frames, one for the stop.
        EXPECT_THAT(harness->failureKinds(), ElementsAre(ControllerFailure::Kind::send));
        harness->stop();
        harness->advanceMs(100);
        EXPECT_THAT(harness->failureKinds(), ElementsAre(ControllerFailure::Kind::send, ControllerFailure::Kind::send));
        // The detail tells the two reports apart, because both have the kind `send`.
        EXPECT_NE(harness->failures[1].detail.find("stop"), std::string::npos);

        transport->failCloseWith(std::make_exception_ptr(std::runtime_error("socket gone")));
        harness->run(harness->controller->cancelTake());
        // The take is cancelled although its connection could not be closed properly. The failed
        // close adds the third report and nothing more.
        EXPECT_TRUE(harness->state().is<TakeState::Idle>());
        ASSERT_EQ(harness->failures.size(), 3U);
        EXPECT_EQ(harness->failures[2].kind, ControllerFailure::Kind::close);
        EXPECT_NE(harness->failures[2].detail.find("socket gone"), std::string::npos);
    }
}

// The machine keeps only "the network is away" of a failed attempt; the report is where its reason survives,
// once per attempt. A refused upgrade is no such failure: the machine hears its status itself.
TEST(TakeControllerFailureReports, EachFailedConnectionAttemptIsReportedOnceWithItsReason) {
    ControllerHarness harness;
    // Attempts 0 and 1 fail with a certificate error, attempt 2 is refused with 503, and attempt 3
    // connects. That makes four attempts and two reports, because the 503 is left out.
    harness.service->prepare = [](std::size_t attempt, testkit::ScriptedTransport& transport) {
        if (attempt < 2) {
            transport.failConnectWith(
                std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::protocol_error),
                                                          "server certificate refused (certificate has expired)")));
        } else if (attempt == 2) {
            transport.failConnectWith(std::make_exception_ptr(
                TransportCloseError(1008, std::string(TransportCloseError::kHandshakeFailedPrefix) + "503", 503)));
        }
    };
    harness.startTake();
    harness.append(VeskaTakeController::frameSamples);
    for (int i = 0; i < 3; ++i) {
        harness.advanceMs(1000);
    }
    EXPECT_EQ(harness.service->attempts(), 4U);
    EXPECT_THAT(harness.failureKinds(),
                ElementsAre(ControllerFailure::Kind::connect, ControllerFailure::Kind::connect));
    for (const auto& failure : harness.failures) {
        EXPECT_NE(failure.detail.find("certificate has expired"), std::string::npos) << failure.detail;
    }
}

// ---- services that misbehave ----

TEST(TakeControllerServices, AFinalWithoutAnAckOnAConnectionLeftOpenCompletesOnce) {
    ControllerHarness harness;
    harness.startTake();
    // No ack is sent in this test. The audio and the stop are given while the take still counts as
    // connecting.
    harness.append(2 * VeskaTakeController::frameSamples);
    harness.stop();
    harness.serverSends(R"({"ev":"final","text":"hello"})");
    harness.serverSends(R"({"ev":"final","text":"hello"})");
    // Past the connect deadline with the connection still open, then the service's close.
    harness.advanceMs(15'000);
    harness.serverCloses(1006, "gone");
    harness.advanceMs(60'000);
    std::size_t completions = 0;
    for (const auto& change : harness.changes) {
        // Counts completions over the whole test, so the repeated final, the deadline and the late
        // close are covered by one number.
        completions += change.is<TakeStateChange::Completed>() ? 1 : 0;
    }
    EXPECT_EQ(completions, 1U);
    EXPECT_EQ(harness.service->attempts(), 1U);
    EXPECT_TRUE(harness.state().is<TakeState::Done>());
}

TEST(TakeControllerServices, ABusyConnectionThatStaysOpenIsEndedAndRetriedAsBusy) {
    ControllerHarness harness;
    harness.startTake();
    harness.serverSends(kAck);
    harness.append(3 * VeskaTakeController::frameSamples);
    // The service reports that it is busy but does not close the connection, as it would be
    // expected to do next.
    harness.serverSends(R"({"ev":"busy","retry_after_ms":2000})");
    harness.stop();
    // For ten seconds the controller gives the service time to close. Until then the state stays
    // recording, even though the stop has been given.
    harness.advanceMs(9'000);
    EXPECT_TRUE(harness.state().is<TakeState::Recording>());
    harness.advanceMs(1'000);
    // The delay comes from the event's `retry_after_ms`, so the next attempt follows after two
    // seconds.
    EXPECT_EQ(harness.state(), TakeState::retryingBusy(2000));
    ASSERT_TRUE(harness.transport(0)->closed());
    EXPECT_EQ(harness.transport(0)->closed()->reason, "busy");
    // The retry replays the whole take and stops it.
    harness.advanceMs(2000);
    ASSERT_EQ(harness.service->attempts(), 2U);
    harness.serverSends(kAckWithoutPara);
    harness.advanceMs(1000);
    EXPECT_EQ(harness.transport(1)->sentFrameSeqs(), range(3));
    // The stop was given on the first connection, before the take turned to retrying. It has to be
    // remembered and sent again after the replayed frames.
    EXPECT_EQ(harness.transport(1)->sentTexts().back(), kStop);
}

TEST(TakeControllerShutdown, ACloseInFlightWhenShutdownStartsIsFollowedByNothing) {
    ControllerHarness harness;
    harness.service->prepare = [](std::size_t, testkit::ScriptedTransport& transport) { transport.holdClose(); };
    harness.startTake();
    harness.append(VeskaTakeController::frameSamples);
    // The service never answers the start: the connect deadline closes the attempt and schedules a retry,
    // but the close is still under way when the shutdown comes.
    harness.advanceMs(10'000);
    ASSERT_TRUE(harness.transport(0)->closed());
    // `start` and not `run`: the close is held by the script, so the shutdown may not finish until
    // it is released below.
    Task ending = harness.start(harness.controller->shutdown());
    harness.settle();
    harness.transport(0)->releaseClose();
    harness.settle();
    EXPECT_TRUE(ending.isFinished());
    harness.advanceMs(60'000);
    // The deadline's handling goes on once the close returns. It must then notice the shutdown and
    // not carry out the retry it was about to schedule.
    EXPECT_EQ(harness.service->attempts(), 1U);
    EXPECT_EQ(harness.clock->pendingSleepCount(), 0U);
}

// ---- every take ends, and its card tells the truth ----

// Records three seconds (loud enough to count as speech, or silent), then stops.
void recordAndStop(ControllerHarness& harness, std::int16_t level) {
    harness.startTake(RecordingID("take-1"));
    harness.serverSends(kAckWithoutPara);
    // 30 frames of 100 ms at level 1000 are just enough to count as speech, since that takes 30
    // loud chunks. Moving time along with the capture leaves no backlog, so the stop goes out
    // within the last 100 ms.
    for (int i = 0; i < 30; ++i) {
        harness.append(VeskaTakeController::frameSamples, level);
        harness.advanceMs(100);
    }
    harness.stop();
    harness.advanceMs(100);
}

std::vector<std::size_t> changeKinds(const ControllerHarness& harness) {
    std::vector<std::size_t> kinds;
    for (const auto& change : harness.changes) {
        // Text updates come with many events and carry no order that these tests care about, so
        // they are left out. The rest is reduced to the index of its kind, in the order of
        // publishing.
        if (!change.is<TakeStateChange::TextUpdated>()) {
            kinds.push_back(change.value().index());
        }
    }
    return kinds;
}

template <typename Change>
const Change* lastChange(const ControllerHarness& harness) {
    // The result points into `changes`. It holds until another change is added or the list is
    // cleared, so read it before driving the harness on. It is null when no change of this kind
    // was published.
    const Change* found = nullptr;
    for (const auto& change : harness.changes) {
        if (const auto* typed = change.as<Change>()) {
            found = typed;
        }
    }
    return found;
}

// A normal close after the stop with no final must end the take where the bubble can show it: as the failure
// "No text came back" when speech was heard, as an empty text when nothing was.
TEST(TakeControllerEnding, ANormalCloseAfterTheStopWithoutAFinalEndsTheTake) {
    struct Case {
        const char* name;
        std::int16_t level;
        bool failed;
    };
    for (const Case& c : {Case{"speech heard", 1000, true}, Case{"silence", 0, false}}) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness(RetentionPolicy::untilDeleted);
        recordAndStop(harness, c.level);
        harness.serverCloses(1000, "done");
        if (c.failed) {
            EXPECT_EQ(harness.state(), TakeState::failed("No text came back — Retry"));
            const auto* failed = lastChange<TakeStateChange::Failed>(harness);
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->retry, TakeStateChange::Retry::allowed);
            // The failed take keeps its 30 frames, because a retry has to send them again.
            EXPECT_EQ(harness.get(harness.controller->bufferedFrames()).size(), 30U);
        } else {
            EXPECT_EQ(harness.state(), TakeState::done());
            const auto* completed = lastChange<TakeStateChange::Completed>(harness);
            ASSERT_NE(completed, nullptr);
            EXPECT_EQ(completed->finalText, "");
            // Audio the user keeps is kept with its (empty) text, the whole take.
            const auto calls = harness.store->calls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().operation, "save");
            EXPECT_EQ(calls.back().sampleCount, 30 * VeskaTakeController::frameSamples);
        }
        // In neither case does the controller reconnect by itself: the close was a normal one, and
        // a retry is left to the user.
        EXPECT_EQ(harness.service->attempts(), 1U);
    }
}

// How a take that was stopped ends up behind a card that says its recording is saved.
struct SavedCard {
    const char* name;
    std::function<void(ControllerHarness&)> failAfterStop;
    bool failure;  // else a retry state
};
const std::vector<SavedCard>& savedCards() {
    // The cards expect a take that `recordAndStop` has already stopped. After 31 seconds without
    // an answer the stop's own deadline has passed. The close with 1013 leads to a retry state and
    // not to a failure, so it is the one entry marked false.
    static const std::vector<SavedCard> cards = {
        {"internal error event and a close",
         [](ControllerHarness& harness) {
             harness.serverSends(R"({"ev":"error","code":"internal","message":"engine fault"})");
             harness.serverCloses(1011, "internal");
         },
         true},
        {"a stop the service never answers", [](ControllerHarness& harness) { harness.advanceMs(31'000); }, true},
        {"busy after the stop", [](ControllerHarness& harness) { harness.serverCloses(1013, "overloaded"); }, false},
    };
    return cards;
}

// A card that says "your recording is saved" (a failure to retry, a retry after the stop) has the recording
// on disk when it shows, under every policy: quitting then must not lose it. The write's outcome comes before the
// failure, so the card is right when it first shows.
TEST(TakeControllerEnding, ACardThatSaysSavedHasItsRecordingWritten) {
    for (const SavedCard& c : savedCards()) {
        for (const RetentionPolicy policy : RetentionPolicy::allCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(policy.rawValue()));
            ControllerHarness harness(policy);
            recordAndStop(harness, 1000);
            c.failAfterStop(harness);
            const TakeState state = harness.state();
            EXPECT_TRUE(c.failure ? state.is<TakeState::Failed>() : state.isRetrying()) << state.description();
            const auto kinds = changeKinds(harness);
            // The index of a kind is taken from a sample value built for this purpose; what the
            // sample contains does not matter.
            const auto stored = std::find(kinds.begin(), kinds.end(),
                                          TakeStateChange(TakeStateChange::recordingStored({})).value().index());
            const auto calls = harness.store->calls();
            // One save under each policy, also under `untilText`: the text has not come, so the
            // recording must be on disk as waiting.
            ASSERT_EQ(calls.size(), 1U);
            EXPECT_EQ(calls[0].operation, "save");
            EXPECT_EQ(calls[0].sampleCount, 30 * VeskaTakeController::frameSamples);
            EXPECT_TRUE(calls[0].meta->isWaiting);
            EXPECT_EQ(harness.store->storedIds(), std::vector<std::string>{"take-1"});
            ASSERT_NE(stored, kinds.end());
            EXPECT_EQ(*lastChange<TakeStateChange::RecordingStored>(harness),
                      TakeStateChange::RecordingStored{TakeStateChange::Stored::saved});
            if (c.failure) {
                const auto failed =
                    std::find(kinds.begin(), kinds.end(), TakeStateChange(TakeStateChange::failed("")).value().index());
                ASSERT_NE(failed, kinds.end());
                // The position of the stored change must be lower than that of the failure. In the
                // other order the card would appear before it is known whether the recording was
                // written.
                EXPECT_LT(std::distance(kinds.begin(), stored), std::distance(kinds.begin(), failed));
                EXPECT_TRUE(harness.get(harness.controller->failureIsRetryable()));
            }
        }
    }
}

// The same cards over a real recordings folder, under each storage option the user can pick: the files are
// there while the card shows, and the option's own rule removes them once the text arrives (unless it keeps
// audio) or the take is discarded.
TEST(TakeControllerEnding, UnderEveryStorageOptionTheSavedCardsFilesLiveUntilTheRuleRemovesThem) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "veska-card-XXXXXX").string();
    // `mkdtemp` replaces the X characters in the string it is given, so the path may be read from
    // `pattern` only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root(pattern);
    enum class Then { textArrives, discard };
    for (const StorageOption option : StorageOption::allCases()) {
        for (const SavedCard& card : savedCards()) {
            for (const Then then : {Then::textArrives, Then::discard}) {
                SCOPED_TRACE(std::string(option.rawValue()) + ", " + card.name + ", " +
                             (then == Then::textArrives ? "text arrives" : "discarded"));
                const fs::path folder = root / "recordings";
                // The combinations share one recording id, so files left by the last one would
                // make the check before the failure fail.
                fs::remove_all(folder);
                // Puts a store over a real folder in place of the one in memory. The failure
                // reporter is wired to the harness's list, so that the checks for an empty list
                // below can notice a file that could not be written or removed.
                ControllerHarness::ControllerMaker make = [&](ControllerHarness& h) {
                    auto transports = h.service;
                    return std::make_unique<VeskaTakeController>(
                        h.io.get_executor(), *Url::parse("https://dictation.test"), "veska-test/1",
                        [transports] { return transports->makeTransport(); }, h.clock, h.rng,
                        std::make_shared<FileManagerRecordingStore>(folder, h.io.get_executor()), option.audioPolicy(),
                        VeskaTakeController::ParaRequest::requested,
                        [&h](const ControllerFailure& failure) { h.failures.push_back(failure); });
                };
                ControllerHarness harness(option.audioPolicy(), true, make);
                const auto onDisk = [&folder] {
                    return fs::exists(folder / "take-1.s16le") && fs::exists(folder / "take-1.json");
                };
                recordAndStop(harness, 1000);
                // The take is stopped but has not failed, and its audio is still in memory only.
                EXPECT_FALSE(onDisk());
                card.failAfterStop(harness);
                ASSERT_NE(lastChange<TakeStateChange::RecordingStored>(harness), nullptr);
                EXPECT_EQ(lastChange<TakeStateChange::RecordingStored>(harness)->stored,
                          TakeStateChange::Stored::saved);
                EXPECT_TRUE(onDisk());
                EXPECT_TRUE(harness.failures.empty());

                if (then == Then::discard) {
                    harness.run(harness.controller->discard());
                    EXPECT_FALSE(onDisk());
                    continue;
                }
                // Read before the retry, which may make its attempt at once. Read later, the loop
                // below would wait for one attempt more.
                const std::size_t attempts = harness.service->attempts();
                if (card.failure) {
                    harness.run(harness.controller->retry());
                }
                // A failure card needs the user's retry, while the busy card reconnects on its own
                // timer. The loop serves both: it ends with the first new attempt and gives up
                // after two minutes, so a missing retry fails the test instead of hanging it.
                for (int waited = 0; waited < 120 && harness.service->attempts() == attempts; ++waited) {
                    harness.advanceMs(1000);
                }
                ASSERT_GT(harness.service->attempts(), attempts);
                harness.serverSends(kAckWithoutPara);
                // The replay of 30 frames takes 29 x 25 = 725 ms, so the final comes after the
                // whole take and its stop were sent.
                harness.advanceMs(5000);
                harness.serverSends(R"({"ev":"final","text":"hello"})");
                const auto* completed = lastChange<TakeStateChange::Completed>(harness);
                ASSERT_NE(completed, nullptr);
                EXPECT_EQ(completed->finalText, "hello");
                EXPECT_EQ(onDisk(), option.keepsAudio());
                EXPECT_TRUE(harness.failures.empty());
            }
        }
    }
    fs::remove_all(root);
}

TEST(TakeControllerEnding, AWriteThatFailsIsPublishedAsNotSavedAndTheAudioStays) {
    ControllerHarness harness(RetentionPolicy::untilDeleted);
    harness.store->setSaveOutcome(testkit::MemoryRecordingStore::Outcome::fail);
    recordAndStop(harness, 1000);
    harness.serverSends(R"({"ev":"error","code":"internal","message":"engine fault"})");
    harness.serverCloses(1011, "internal");
    const auto* stored = lastChange<TakeStateChange::RecordingStored>(harness);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->stored, TakeStateChange::Stored::notSaved);
    EXPECT_THAT(harness.failureKinds(), ElementsAre(ControllerFailure::Kind::saveRecording));
    // The write failed, so the frames in memory are the last copy of the take and have to stay for
    // a retry.
    EXPECT_EQ(harness.get(harness.controller->bufferedFrames()).size(), 30U);
}

// The take turned to waiting while the key was held, and the key came up then: that stop is kept, so the
// take replayed after Retry is stopped right after its audio and completes.
TEST(TakeControllerEnding, AStopGivenWhileWaitingEndsTheReplayAfterRetry) {
    ControllerHarness harness(RetentionPolicy::untilText);
    reachWaiting(harness);
    harness.stop();
    EXPECT_TRUE(harness.state().isWaiting());
    harness.service->prepare = nullptr;
    harness.run(harness.controller->retry());
    // The remembered stop shows at once: the retried take goes to stopping and not back to
    // recording, and audio from the microphone is no longer expected.
    EXPECT_EQ(harness.state(), TakeState::stopping());
    harness.serverSends(kAckWithoutPara);
    harness.advanceMs(2000);
    auto replay = harness.service->last();
    // The stop must not cut the replay short. The five buffered frames go out first and the stop
    // message follows them.
    EXPECT_EQ(replay->sentFrameSeqs(), range(5));
    EXPECT_EQ(replay->sentTexts().back(), kStop);
    harness.serverSends(R"({"ev":"final","text":"hello"})");
    const auto* completed = lastChange<TakeStateChange::Completed>(harness);
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(completed->finalText, "hello");
}

// ---- the take's audio let go ----

// The owner hears once per take that held audio, when its frames and every copy of them are gone (a kept
// recording only once its save is done), and never while the take still holds them: recording, stopped and
// waiting for its text, or failed and kept for a retry.
TEST(TakeControllerAudioRelease, ToldOnceWhenATakeHasLetAllItsAudioGo) {
    const std::string kFinal = R"({"ev":"final","text":"hello"})";
    struct Case {
        const char* name;
        RetentionPolicy policy;
        std::function<void(ControllerHarness&)> hold;
        std::function<void(ControllerHarness&)> end;
        // One entry per release: the store's calls by then (a kept recording's save is among them).
        std::vector<std::size_t> releases;
    };
    const auto recorded = [](ControllerHarness& harness) { recordAndStop(harness, 1000); };
    const auto final = [kFinal](ControllerHarness& harness) { harness.serverSends(kFinal); };
    // A 2 means that the store had seen the save made for the retry and the delete made by the
    // discard. A 0 means that the release was told before the store had seen a call. The last case
    // expects no entry, because a take without audio has nothing to let go.
    const std::vector<Case> cases = {
        {"final, audio deleted with its text", RetentionPolicy::untilText, recorded, final, {0}},
        {"final, audio kept with its text", RetentionPolicy::untilDeleted, recorded, final, {1}},
        {"cancelled while recording",
         RetentionPolicy::untilText,
         [](ControllerHarness& harness) {
             harness.startTake();
             harness.serverSends(kAck);
             harness.append(3 * VeskaTakeController::frameSamples);
         },
         [](ControllerHarness& harness) { harness.run(harness.controller->cancelTake()); },
         {0}},
        {"kept for a retry, then discarded",
         RetentionPolicy::untilText,
         [](ControllerHarness& harness) {
             recordAndStop(harness, 1000);
             harness.serverCloses(1000, "done");
             ASSERT_TRUE(harness.state().is<TakeState::Failed>());
         },
         [](ControllerHarness& harness) { harness.run(harness.controller->discard()); },
         {2}},
        {"a waiting take's saved audio discarded",
         RetentionPolicy::untilText,
         reachWaiting,
         [](ControllerHarness& harness) { harness.run(harness.controller->discard()); },
         {2}},
        {"no audio at all",
         RetentionPolicy::untilText,
         [](ControllerHarness& harness) { harness.startTake(); },
         [](ControllerHarness& harness) { harness.run(harness.controller->cancelTake()); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness(c.policy);
        c.hold(harness);
        // Checked at the point where the take still holds its frames, so a release told too early
        // is not mistaken for the right one.
        EXPECT_TRUE(harness.audioReleases.empty());
        c.end(harness);
        // Gives a second, mistaken release time to appear; the comparison below would then find
        // one entry too many.
        harness.advanceMs(1000);
        EXPECT_EQ(harness.audioReleases, c.releases);
        EXPECT_TRUE(harness.get(harness.controller->bufferedFrames()).empty());
    }
}

// A controller tells it again for each later take, each time after that take's recording was saved.
TEST(TakeControllerAudioRelease, EveryTakeThatHeldAudioIsToldAgain) {
    ControllerHarness harness(RetentionPolicy::untilDeleted);
    for (int take = 0; take < 2; ++take) {
        recordAndStop(harness, 1000);
        harness.serverSends(R"({"ev":"final","text":"hello"})");
        ASSERT_EQ(harness.audioReleases.size(), static_cast<std::size_t>(take + 1));
        // The kept recording's save came before the release.
        EXPECT_EQ(harness.audioReleases.back(), harness.store->calls().size());
        EXPECT_EQ(harness.store->calls().back().operation, "save");
    }
}

}  // namespace
}  // namespace veska
