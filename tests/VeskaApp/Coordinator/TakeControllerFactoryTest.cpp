// The program's take controllers as AppShell makes them (TakeControllerFactory over the program's log sink),
// with a failing recording store and a transport whose sends and close fail: each failure the controller
// handles itself leaves exactly one line in the diagnostic log file, and none of them the dictated text.

#include "VeskaApp/Coordinator/TakeControllerFactory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeskaApp/Storage/DiagnosticLog.h"
#include "VeskaCore/Controller/ControllerTestSupport.h"
#include "VeskaCore/Support/Url.h"

namespace veska {
namespace {

using testkit::ControllerHarness;

const std::string kFactoryAck = R"({"ev":"ack","format":"s16le","sample_rate":16000})";
// Dictated text: it must never reach the log.
const std::string kFactoryFinal = R"({"ev":"final","text":"meet me at the harbour"})";

class TakeControllerFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("veska-factory-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        fileLog = std::make_unique<DiagnosticLog>(directory);
    }
    void TearDown() override {
        harness.reset();
        fileLog.reset();
        std::filesystem::remove_all(directory);
    }

    // A harness whose controller the program's factory made, writing through the program's log sink.
    ControllerHarness& make(RetentionPolicy retention) {
        DiagnosticLog* file = fileLog.get();
        harness = std::make_unique<ControllerHarness>(retention, true, [retention, file](ControllerHarness& parts) {
            auto service = parts.service;
            TakeControllerFactory factory(
                {parts.io.get_executor(), parts.clock, [service] { return service->makeTransport(); }, parts.store,
                 [file](const std::string& message) { DiagnosticLog::record(message, file); }});
            return factory(*Url::parse("https://dictation.test"), retention);
        });
        return *harness;
    }

    // The log file's lines, once every line appended so far is written.
    std::vector<std::string> logLines() {
        std::string text = fileLog->contents();
        text.erase(0, DiagnosticLog::header().size());
        std::vector<std::string> lines;
        if (text == "(empty)\n") {
            return lines;
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path directory;
    std::unique_ptr<DiagnosticLog> fileLog;
    std::unique_ptr<ControllerHarness> harness;
};

TEST_F(TakeControllerFactoryTest, EachHandledFailureLeavesOneLineInTheDiagnosticLog) {
    struct Case {
        const char* name;
        RetentionPolicy retention;
        std::function<void(ControllerHarness&)> fail;
        std::vector<std::string> lineHolds;
    };
    const std::vector<Case> cases = {
        {"a recording not saved",
         RetentionPolicy::untilDeleted,
         [](ControllerHarness& take) {
             take.store->setSaveOutcome(testkit::MemoryRecordingStore::Outcome::fail);
             take.startTake(RecordingID("take-1"));
             take.serverSends(kFactoryAck);
             take.append(VeskaTakeController::frameSamples);
             take.serverSends(kFactoryFinal);
             // The take itself completed; only the log heard of the save.
             EXPECT_EQ(take.changes.back(), TakeStateChange::completed("meet me at the harbour"));
         },
         {"take: recording not saved (", "take-1"}},
        {"a send that failed",
         RetentionPolicy::untilText,
         [](ControllerHarness& take) {
             take.startTake(RecordingID("take-2"));
             take.serverSends(kFactoryAck);
             take.transport(0)->failSends(true);
             for (int i = 0; i < 5; ++i) {
                 take.append(VeskaTakeController::frameSamples);
                 take.advanceMs(100);
             }
         },
         {"take: send failed ("}},
        // An error text over two lines still makes one log line.
        {"a close that failed",
         RetentionPolicy::untilText,
         [](ControllerHarness& take) {
             take.startTake(RecordingID("take-3"));
             take.serverSends(kFactoryAck);
             take.transport(0)->failCloseWith(std::make_exception_ptr(std::runtime_error("socket gone\nreset")));
             take.run(take.controller->cancelTake());
             EXPECT_TRUE(take.state().is<TakeState::Idle>());
         },
         {"take: close failed (", "socket gone reset"}},
        // Retried like an outage, but the line says why: the certificate, not the network.
        {"a connection attempt that failed",
         RetentionPolicy::untilText,
         [](ControllerHarness& take) {
             take.service->prepare = [](std::size_t attempt, testkit::ScriptedTransport& transport) {
                 if (attempt == 0) {
                     transport.failConnectWith(std::make_exception_ptr(
                         std::runtime_error("server certificate refused (certificate has expired)")));
                 }
             };
             take.startTake(RecordingID("take-4"));
             EXPECT_TRUE(take.state().isRetrying());
         },
         {"take: connect failed (", "certificate has expired"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.reset();
        fileLog.reset();
        std::filesystem::remove_all(directory);
        fileLog = std::make_unique<DiagnosticLog>(directory);
        c.fail(make(c.retention));
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1U) << (lines.empty() ? std::string("no line") : lines.back());
        EXPECT_EQ(lines[0].rfind("[veska ", 0), 0U) << lines[0];
        for (const std::string& part : c.lineHolds) {
            EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
        }
        EXPECT_EQ(lines[0].find("harbour"), std::string::npos) << lines[0];
    }
}

// A start message that cannot be written is logged by the reporter and then fails the take: the factory
// marks it, once, so the coordinator's failure line is not a second one. Other reported failures leave no
// mark (they fail no take by themselves).
TEST_F(TakeControllerFactoryTest, AStartFailureItLoggedIsMarkedOnceForTheTakesFailure) {
    std::optional<TakeControllerFactory> factory;
    DiagnosticLog* file = fileLog.get();
    harness = std::make_unique<ControllerHarness>(
        RetentionPolicy::untilText, true, [&factory, file](ControllerHarness& parts) {
            auto service = parts.service;
            factory.emplace(TakeControllerFactory::Parts{
                parts.io.get_executor(), parts.clock, [service] { return service->makeTransport(); }, parts.store,
                [file](const std::string& message) { DiagnosticLog::record(message, file); }});
            return (*factory)(*Url::parse("https://dictation.test"), RetentionPolicy::untilText);
        });
    ASSERT_TRUE(factory);
    // A copy, as the coordinator holds one: the mark is shared.
    const TakeControllerFactory copy = *factory;
    EXPECT_FALSE(copy.takeFailureReported());

    harness->run(harness->controller->startTake(std::vector<std::string>{"\xff"}, std::nullopt));
    EXPECT_TRUE(std::any_of(harness->changes.begin(), harness->changes.end(),
                            [](const TakeStateChange& change) { return change.is<TakeStateChange::Failed>(); }));
    EXPECT_TRUE(copy.takeFailureReported());
    EXPECT_FALSE(copy.takeFailureReported()) << "the mark is taken once";
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("take: start message not written ("), std::string::npos) << lines[0];
}

// Every controller the factory makes tells the program's hook once its take's audio is gone, as the program
// needs to hand the freed memory back.
TEST_F(TakeControllerFactoryTest, ItsControllersTellWhenATakesAudioIsGone) {
    auto released = std::make_shared<int>(0);
    harness =
        std::make_unique<ControllerHarness>(RetentionPolicy::untilText, true, [released](ControllerHarness& parts) {
            auto service = parts.service;
            const TakeControllerFactory factory({parts.io.get_executor(), parts.clock,
                                                 [service] { return service->makeTransport(); }, parts.store,
                                                 [](const std::string&) {}, [released] { *released += 1; }});
            return factory(*Url::parse("https://dictation.test"), RetentionPolicy::untilText);
        });
    harness->startTake(RecordingID("take-5"));
    harness->serverSends(kFactoryAck);
    harness->append(VeskaTakeController::frameSamples);
    EXPECT_EQ(*released, 0);
    harness->serverSends(kFactoryFinal);
    EXPECT_EQ(*released, 1);
}

}  // namespace
}  // namespace veska
