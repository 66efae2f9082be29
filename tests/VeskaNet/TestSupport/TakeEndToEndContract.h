/*
 * Drives a take controller from speech to result, then compares the changes it published with what
 * the service recorded. In ContractTakeRun a collector task on the harness's worker moves the
 * controller's events into a TakeChangeLog, and the test's thread polls copies of that log. Calls
 * to the controller go through run() or get(), which block the test's thread until the worker has
 * finished them. The suite is type-parameterized: it runs only where a test file instantiates it
 * with a harness.
 */
#pragma once

// Whole takes through the take controller over each WebSocket transport against the stand-in dictation
// service (tools/standin/veska_standin.py), which records every frame it received. Written once, run against
// each transport with its harness (see WebSocketTransportContract.h): the controller runs on the harness's
// worker, the test's thread waits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/StandInService.h"
#include "TestSupport/WebSocketTransportContract.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaTesting/FixedRNG.h"

namespace veska::testkit::contract {

// The numbers 0 to count - 1, which is what the record must show when no frame was lost, repeated
// or reordered; a count of 3 gives 0, 1, 2.
inline std::vector<std::int64_t> frameSequence(std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    return values;
}

inline std::vector<std::int64_t> framesReceivedOn(const nlohmann::json& connection) {
    return connection["frames"].get<std::vector<std::int64_t>>();
}

// A sawtooth with a period of 64 samples, climbing in steps of 200: i = 0 gives -6400, i = 63
// gives 12600 - 6400 = 6200, and i = 64 is back at -6400. Below i % 64 = 32 the unsigned
// subtraction wraps around, and the cast to 16 bits turns it into the negative value.
inline std::vector<std::int16_t> speechSamples(std::size_t samples) {
    std::vector<std::int16_t> values(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        values[i] = static_cast<std::int16_t>((i % 64) * 200 - 6400);
    }
    return values;
}

// The state changes a controller published, gathered on its worker thread and read from the test's.
class TakeChangeLog {
public:
    void add(TakeStateChange change) {
        std::lock_guard guard(mutex_);
        changes_.push_back(std::move(change));
    }
    // Hands out a copy, so the caller can walk it without the lock while the collector keeps
    // adding.
    std::vector<TakeStateChange> snapshot() const {
        std::lock_guard guard(mutex_);
        return changes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<TakeStateChange> changes_;
};

// Runs until the stream ends or the task is cancelled. The log is shared, so the task does not
// depend on the lifetime of the run that started it.
inline Awaitable<void> collectTakeChanges(AsyncStream<TakeStateChange> stream, std::shared_ptr<TakeChangeLog> log) {
    for (;;) {
        auto change = co_await stream.next();
        if (!change) {
            break;
        }
        log->add(std::move(*change));
    }
}

// A controller on the harness's worker whose factory makes the harness's transports; every take asks for
// paragraph text.
template <typename Harness>
class ContractTakeRun {
public:
    static constexpr std::size_t kFrame = VeskaTakeController::frameSamples;

    ContractTakeRun(Harness& harness, const StandIn& service)
        : harness_(harness), log_(std::make_shared<TakeChangeLog>()) {
        controller = std::make_unique<VeskaTakeController>(
            harness.workerExecutor(), service.origin(), "veska-e2e/1", harness.factory(),
            std::make_shared<SystemVeskaClock>(), std::make_shared<FixedRNG>(FixedRNG::Rule::floorDelay), nullptr,
            RetentionPolicy::untilText, VeskaTakeController::ParaRequest::requested);
        // The stream is fetched before the constructor returns, so it exists before a test can
        // start a take.
        auto events = get(controller->events());
        collector_ = Task::spawn(harness.workerExecutor(), collectTakeChanges(std::move(events), log_));
    }
    // The order matters: shutdown() finishes on the worker before the controller is destroyed, and
    // the collector is cancelled last so that it can still take changes published on the way down.
    ~ContractTakeRun() {
        run(controller->shutdown());
        controller.reset();
        collector_.cancel();
    }
    ContractTakeRun(const ContractTakeRun&) = delete;
    ContractTakeRun& operator=(const ContractTakeRun&) = delete;

    // Must be called from the test's thread: on the worker it would block the very thread the
    // operation needs.
    void run(Awaitable<void> operation) { harness_.runOnWorker(std::move(operation), std::chrono::seconds(30)); }
    template <typename T>
    T get(Awaitable<T> operation) {
        return harness_.runOnWorker(std::move(operation), std::chrono::seconds(30));
    }

    // Hands over the whole recording in one call rather than at speaking pace, each step finishing
    // before the next starts. With 20 frames the service should count 20 * kFrame samples.
    void startAndSpeak(std::size_t frames) {
        run(controller->startTake(std::nullopt, std::nullopt));
        run(controller->appendAudio(speechSamples(frames * kFrame)));
        run(controller->stopTake());
    }

    // Until the paragraph result came or the take failed.
    bool runToEnd() {
        // A failed take ends the wait too, instead of using up the 30 s, so true means only that
        // the take is over; callers still have to check the texts.
        return harness_.runUntil(
            [&] {
                for (const auto& change : log_->snapshot()) {
                    if (change.is<TakeStateChange::ParaEnded>() || change.is<TakeStateChange::Failed>()) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30));
    }
    bool runUntil(const std::function<bool()>& done) { return harness_.runUntil(done, std::chrono::seconds(30)); }

    std::vector<TakeStateChange> changes() const { return log_->snapshot(); }
    // The text of the first Completed change, or nothing while none has been published.
    std::optional<std::string> finalText() const {
        const std::vector<TakeStateChange> all = changes();
        for (const auto& change : all) {
            if (const auto* completed = change.as<TakeStateChange::Completed>()) {
                return completed->finalText;
            }
        }
        return std::nullopt;
    }
    std::optional<ParaResult> paraResult() const {
        const std::vector<TakeStateChange> all = changes();
        for (const auto& change : all) {
            if (const auto* para = change.as<TakeStateChange::ParaEnded>()) {
                return para->result;
            }
        }
        return std::nullopt;
    }
    // Searches the whole history for a state the take moved to, so one it has since left still
    // counts; the replay test finds RetryingOffline this way.
    bool sawState(const std::function<bool(const TakeState&)>& test) const {
        const std::vector<TakeStateChange> all = changes();
        for (const auto& change : all) {
            if (const auto* changed = change.as<TakeStateChange::StateChanged>(); changed && test(changed->to)) {
                return true;
            }
        }
        return false;
    }

    // Open to tests so they can name its coroutines, which they then pass to run() or get().
    std::unique_ptr<VeskaTakeController> controller;

private:
    // Only a reference: the harness must outlive this object, whose destructor still needs the
    // worker.
    Harness& harness_;
    std::shared_ptr<TakeChangeLog> log_;
    Task collector_;
};

template <typename Harness>
class TakeEndToEndContract : public ::testing::Test {
protected:
    // gtest builds a new fixture, and so a new harness, for each test; it is destroyed after the
    // test body's own objects.
    Harness harness_;
};

TYPED_TEST_SUITE_P(TakeEndToEndContract);

TYPED_TEST_P(TakeEndToEndContract, PlainTakeGetsFinalAndParagraphTextAndClosesWithPara) {
    using nlohmann::json;
    using Run = ContractTakeRun<TypeParam>;
    StandIn service(json::object());
    // The base class depends on the type parameter, so its member is found only through this->.
    Run take(this->harness_, service);
    take.startAndSpeak(20);
    ASSERT_TRUE(take.runToEnd());

    EXPECT_EQ(take.finalText(), "hello from the stand-in");
    const auto para = take.paraResult();
    ASSERT_TRUE(para);
    ASSERT_TRUE(para->template is<ParaResult::Paragraphs>());
    EXPECT_EQ(para->template as<ParaResult::Paragraphs>()->text, "hello from the stand-in");
    EXPECT_TRUE(take.get(take.controller->currentState()).template is<TakeState::Done>());
    bool sawLiveText = false;
    // One update with committed text is enough; updates that carry none are passed over.
    for (const auto& change : take.changes()) {
        if (const auto* text = change.template as<TakeStateChange::TextUpdated>()) {
            sawLiveText = sawLiveText || !text->output.committedText.empty();
        }
    }
    EXPECT_TRUE(sawLiveText);

    // A connection is recorded when it has finished, which can be later than the paragraph result,
    // so the record is polled for.
    ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 1; }));
    const auto connection = service.connections()[0];
    EXPECT_EQ(connection["start"]["replay"], false);
    EXPECT_EQ(connection["start"]["para"], true);
    EXPECT_EQ(connection["start"]["client"], "veska-e2e/1");
    EXPECT_THAT(framesReceivedOn(connection), ::testing::ElementsAreArray(frameSequence(20)));
    EXPECT_EQ(connection["samples"], 20 * Run::kFrame);
    EXPECT_EQ(connection["stop"], true);
    EXPECT_EQ(connection["client_close"], json::array({1000, "para"}));
    EXPECT_TRUE(connection["errors"].empty());
}

// The first connection drops after eight frames; the take goes on over a new transport and the service gets
// it whole, replayed from frame zero.
TYPED_TEST_P(TakeEndToEndContract, ADroppedConnectionIsReplayedWholeFromFrameZero) {
    using nlohmann::json;
    using Run = ContractTakeRun<TypeParam>;
    // One entry for each connection, in turn. The second is spelled json::object() because empty
    // braces would make a null.
    StandIn service(json{{"connections", json::array({{{"drop_after_frames", 8}}, json::object()})}});
    Run take(this->harness_, service);
    take.startAndSpeak(30);
    ASSERT_TRUE(take.runToEnd());

    EXPECT_TRUE(take.sawState([](const TakeState& s) { return s.is<TakeState::RetryingOffline>(); }));
    EXPECT_EQ(take.finalText(), "hello from the stand-in service");
    ASSERT_TRUE(take.runUntil([&] { return service.connections().size() == 2; }));
    const auto connections = service.connections();
    EXPECT_EQ(connections[0]["start"]["replay"], false);
    EXPECT_EQ(connections[1]["start"]["replay"], true);
    // Frames 0 to 29, each once: a resume from the point of the drop would start later and fail
    // here.
    EXPECT_THAT(framesReceivedOn(connections[1]), ::testing::ElementsAreArray(frameSequence(30)));
    EXPECT_EQ(connections[1]["samples"], 30 * Run::kFrame);
    EXPECT_EQ(connections[1]["stop"], true);
}

// Each test of the suite has to be named here; gtest compares this list with the tests defined and
// reports one that is missing.
REGISTER_TYPED_TEST_SUITE_P(TakeEndToEndContract, PlainTakeGetsFinalAndParagraphTextAndClosesWithPara,
                            ADroppedConnectionIsReplayedWholeFromFrameZero);

}  // namespace veska::testkit::contract
