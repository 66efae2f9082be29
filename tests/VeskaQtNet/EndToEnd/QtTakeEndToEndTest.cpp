// Whole takes through the take controller over the Qt transport against the stand-in dictation service: the
// controller runs on a worker thread, the sockets on the GUI thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QtSupport/QtTestLoop.h"
#include "TestSupport/StandInService.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaQtNet/Transport/QtWebSocketTransport.h"
#include "VeskaTesting/FixedRNG.h"

namespace veska {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;
using testkit::QtTestLoop;
using testkit::StandIn;

constexpr std::size_t kFrame = VeskaTakeController::frameSamples;

std::vector<std::int64_t> sequence(std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    return values;
}

std::vector<std::int64_t> framesOf(const json& connection) {
    return connection["frames"].get<std::vector<std::int64_t>>();
}

std::vector<std::int16_t> speech(std::size_t samples) {
    std::vector<std::int16_t> values(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        values[i] = static_cast<std::int16_t>((i % 64) * 200 - 6400);
    }
    return values;
}

// The state changes a controller published, gathered on its worker thread and read from the test's.
class ChangeLog {
public:
    void add(TakeStateChange change) {
        std::lock_guard guard(mutex_);
        changes_.push_back(std::move(change));
    }
    std::vector<TakeStateChange> snapshot() const {
        std::lock_guard guard(mutex_);
        return changes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<TakeStateChange> changes_;
};

Awaitable<void> collectChanges(AsyncStream<TakeStateChange> stream, std::shared_ptr<ChangeLog> log) {
    for (;;) {
        auto change = co_await stream.next();
        if (!change) {
            break;
        }
        log->add(std::move(*change));
    }
}

std::optional<std::string> finalTextIn(const std::vector<TakeStateChange>& changes) {
    for (const auto& change : changes) {
        if (const auto* completed = change.as<TakeStateChange::Completed>()) {
            return completed->finalText;
        }
    }
    return std::nullopt;
}

const ParaResult* paraResultIn(const std::vector<TakeStateChange>& changes) {
    for (const auto& change : changes) {
        if (const auto* para = change.as<TakeStateChange::ParaEnded>()) {
            return &para->result;
        }
    }
    return nullptr;
}

bool sawRetry(const std::vector<TakeStateChange>& changes) {
    for (const auto& change : changes) {
        if (const auto* changed = change.as<TakeStateChange::StateChanged>();
            changed && changed->to.is<TakeState::RetryingOffline>()) {
            return true;
        }
    }
    return false;
}

// A controller on the worker thread whose factory makes Qt transports on the test's Qt loop.
class QtTakeRun {
public:
    QtTakeRun(QtTestLoop& qt, const StandIn& service) : qt_(qt), log_(std::make_shared<ChangeLog>()) {
        controller = std::make_unique<VeskaTakeController>(
            qt.workerExecutor(), service.origin(), "veska-qt-e2e/1", QtWebSocketTransport::factory(qt.session()),
            std::make_shared<SystemVeskaClock>(),
            std::make_shared<testkit::FixedRNG>(testkit::FixedRNG::Rule::floorDelay), nullptr,
            RetentionPolicy::untilText, VeskaTakeController::ParaRequest::requested);
        auto events = get(controller->events());
        collector_ = Task::spawn(qt.workerExecutor(), collectChanges(std::move(events), log_));
    }
    ~QtTakeRun() {
        run(controller->shutdown());
        controller.reset();
        collector_.cancel();
    }

    void run(Awaitable<void> operation) {
        qt_.run(std::move(operation), std::chrono::seconds(30), qt_.workerExecutor());
    }
    template <typename T>
    T get(Awaitable<T> operation) {
        return qt_.run(std::move(operation), std::chrono::seconds(30), qt_.workerExecutor());
    }

    void startAndSpeak(std::size_t frames) {
        run(controller->startTake(std::nullopt, std::nullopt));
        run(controller->appendAudio(speech(frames * kFrame)));
        run(controller->stopTake());
    }

    // Until the paragraph result came (every take here asks for one) or the take failed.
    bool runToEnd() {
        return qt_.spinUntil(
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

    std::vector<TakeStateChange> changes() const { return log_->snapshot(); }

    std::unique_ptr<VeskaTakeController> controller;

private:
    QtTestLoop& qt_;
    std::shared_ptr<ChangeLog> log_;
    Task collector_;
};

class QtTakeEndToEndTest : public ::testing::Test {
protected:
    QtTestLoop qt_;
};

TEST_F(QtTakeEndToEndTest, PlainTakeGetsFinalAndParagraphTextAndClosesWithPara) {
    StandIn service(json::object());
    QtTakeRun take(qt_, service);
    take.startAndSpeak(20);
    ASSERT_TRUE(take.runToEnd());

    const auto changes = take.changes();
    EXPECT_EQ(finalTextIn(changes), "hello from the stand-in");
    ASSERT_NE(paraResultIn(changes), nullptr);
    ASSERT_TRUE(paraResultIn(changes)->is<ParaResult::Paragraphs>());
    EXPECT_EQ(paraResultIn(changes)->as<ParaResult::Paragraphs>()->text, "hello from the stand-in");
    EXPECT_TRUE(take.get(take.controller->currentState()).is<TakeState::Done>());

    ASSERT_TRUE(qt_.spinUntil([&] { return service.connections().size() == 1; }));
    const auto connection = service.connections()[0];
    EXPECT_EQ(connection["start"]["replay"], false);
    EXPECT_EQ(connection["start"]["client"], "veska-qt-e2e/1");
    EXPECT_THAT(framesOf(connection), ElementsAreArray(sequence(20)));
    EXPECT_EQ(connection["samples"], 20 * kFrame);
    EXPECT_EQ(connection["stop"], true);
    EXPECT_EQ(connection["client_close"], json::array({1000, "para"}));
    EXPECT_TRUE(connection["errors"].empty());
}

TEST_F(QtTakeEndToEndTest, ADroppedConnectionIsReplayedWholeOnANewTransport) {
    StandIn service(json{{"connections", json::array({{{"drop_after_frames", 8}}, json::object()})}});
    QtTakeRun take(qt_, service);
    take.startAndSpeak(30);
    ASSERT_TRUE(take.runToEnd());

    const auto changes = take.changes();
    EXPECT_TRUE(sawRetry(changes));
    EXPECT_EQ(finalTextIn(changes), "hello from the stand-in service");
    ASSERT_TRUE(qt_.spinUntil([&] { return service.connections().size() == 2; }));
    const auto connections = service.connections();
    EXPECT_EQ(connections[1]["start"]["replay"], true);
    EXPECT_THAT(framesOf(connections[1]), ElementsAreArray(sequence(30)));
    EXPECT_EQ(connections[1]["stop"], true);
}

}  // namespace
}  // namespace veska
