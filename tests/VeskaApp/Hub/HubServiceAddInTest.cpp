// The Word add-in's whole way through the hub service: the service with its real servers, a Word add-in written
// on another WebSocket library as the client, a final routed by the service's own router.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaApp/Hub/HubService.h"
#include "VeskaHub/Server/HubSocketServer.h"
#include "VeskaHub/Server/HubWebSocketServer.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"

namespace veska {
namespace hub_service_addin_test {

using testkit::MainThreadRunner;
namespace fs = std::filesystem;

const std::string kAddInHelpers = VESKA_SOURCE_DIR "/tests/VeskaHub/peers";
// The network tests' peers install the ws module (scripts/setup-debian.sh runs npm ci there).
const std::string kAddInNodeModules = VESKA_SOURCE_DIR "/tests/VeskaNet/peers/node_modules";

std::uint64_t addInUptimeMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
}

std::string addInHex(const std::string& bytes) {
    std::string hex;
    for (const unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

struct AddInClient {
    const char* name;
    const char* program;
    const char* script;
    bool needsNodeModules;
    friend void PrintTo(const AddInClient& client, std::ostream* out) { *out << client.name; }
};

class HubServiceAddInTest : public ::testing::TestWithParam<AddInClient> {};

// The add-in says hello as "word", reports its focus and pings; the service welcomes it and answers the ping.
// With Word frontmost, the service's router picks that connection for a final, which the add-in receives byte
// for byte; its report that the text went in settles the take (one `done`, nothing else, the tick ends), and its
// leaving afterwards revokes nothing.
TEST_P(HubServiceAddInTest, RoutedFinalReachesTheAddInAndItsInsertedSettlesTheTake) {
    const AddInClient& client = GetParam();
    if (client.needsNodeModules && !fs::exists(kAddInNodeModules + "/ws")) {
        FAIL() << "Node ws module missing in " << kAddInNodeModules << ": setup-debian.sh installs it";
    }

    MainThreadRunner runner;
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread ioThread([&io] { io.run(); });
    std::string folder = (fs::temp_directory_path() / "veska-hubaddin-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);

    HubService::Services services;
    services.socketServer = [&](const std::string& path) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubSocketServer>(path, io, runner.executor());
    };
    // Any free port stands in for the add-in's fixed one, which may be in use on a test machine.
    services.wordServer = [&](std::uint16_t) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubWebSocketServer>(0, io, runner.executor());
    };
    services.nowMs = addInUptimeMs;
    services.frontmostApplicationId = [] { return std::optional<std::string>("com.microsoft.Word"); };
    std::vector<std::string> log;
    services.log = [&](const std::string& line) { log.push_back(line); };
    {
        HubService hub(folder + "/veska/hub.sock", "1.0", HubService::ManifestInstallation::off, services);
        std::vector<HubEffect> effects;
        hub.onEffect = [&](const HubEffect& effect) { effects.push_back(effect); };
        hub.start();
        ASSERT_NE(hub.server(), nullptr) << (log.empty() ? "" : log.front());
        auto* word = dynamic_cast<HubWebSocketServer*>(hub.wordServer());
        ASSERT_NE(word, nullptr) << (log.empty() ? "" : log.back());
        const std::uint16_t port = word->boundPort();

        QProcess addIn;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NODE_PATH", QString::fromStdString(kAddInNodeModules));
        addIn.setProcessEnvironment(environment);
        addIn.setProcessChannelMode(QProcess::MergedChannels);
        addIn.start(client.program,
                    QStringList{QString::fromStdString(kAddInHelpers + "/" + client.script),
                                QString::fromStdString("ws://127.0.0.1:" + std::to_string(port) + "/"),
                                QString::fromUtf8(HubWordChannel::origin().data(),
                                                  static_cast<qsizetype>(HubWordChannel::origin().size())),
                                "answer"});
        const auto output = [&] { return addIn.readAll().toStdString(); };

        // The final goes out only once the router knows the add-in's focus.
        ASSERT_TRUE(MainThreadRunner::pumpUntil(
            [&] {
                const auto& connections = hub.router().connections();
                return connections.size() == 1 && connections.begin()->second.lastFocus.has_value();
            },
            std::chrono::seconds(20)))
            << output();
        const std::int64_t connectionId = hub.router().connections().begin()->first;
        EXPECT_TRUE(HubWordChannel::isWordConnection(connectionId)) << connectionId;

        const std::string text = "Dictated \xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \"quoted\"";
        const HubService::Ranges ranges{{9, 13}};
        ASSERT_TRUE(hub.routeFinal("TAKE-W", text, ranges));
        EXPECT_TRUE(hub.tickRunning());
        EXPECT_EQ(hub.pendingTakeIds(), std::set<std::string>{"TAKE-W"});

        ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return addIn.state() == QProcess::NotRunning; },
                                                std::chrono::seconds(30)));
        const std::string printed = output();
        EXPECT_EQ(addIn.exitStatus(), QProcess::NormalExit) << printed;
        EXPECT_EQ(addIn.exitCode(), 0) << printed;
        const std::string sent = HubMessage(HubMessage::Final{"TAKE-W", text, ranges}).encode();
        EXPECT_NE(printed.find("RAW " + addInHex(sent) + "\n"), std::string::npos) << printed;

        // The add-in's leaving reaches the router after its report; both are in once it has gone.
        ASSERT_TRUE(
            MainThreadRunner::pumpUntil([&] { return hub.router().connections().empty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(effects, std::vector<HubEffect>{HubEffect::done("TAKE-W")});
        EXPECT_TRUE(hub.pendingTakeIds().empty());
        EXPECT_FALSE(hub.tickRunning());
        hub.stop();
    }
    EXPECT_EQ(log, std::vector<std::string>{});
    work.reset();
    io.stop();
    ioThread.join();
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Clients, HubServiceAddInTest,
                         ::testing::Values(AddInClient{"PythonWebsockets", "/usr/bin/python3",
                                                       "hub_addin_websockets.py", false},
                                           AddInClient{"NodeWs", "node", "hub_addin_ws.js", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace hub_service_addin_test
}  // namespace veska
