// Connections that share one network loop (as the program's take controller runs them), against the Python
// websockets and Node ws peers: each keeps its own order, its pings, its close and its failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "TestSupport/PeerProcess.h"
#include "TestSupport/RunBlocking.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"

namespace veska {
namespace {

using testkit::nodePeerInstalled;
using testkit::PeerProcess;
using testkit::peersDirectory;
using testkit::runBlocking;

// One io_context run by one thread for the whole test, as the program's I/O thread.
class SharedNetworkLoop {
public:
    SharedNetworkLoop() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    ~SharedNetworkLoop() {
        work_.reset();
        context_.stop();
        thread_.join();
    }
    asio::any_io_executor executor() { return context_.get_executor(); }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

class SharedLoopInteropTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::vector<std::string> command{"node", peersDirectory() + "/ws_peer.js"};
        if (GetParam() == "python-websockets") {
            command = {"/usr/bin/python3", peersDirectory() + "/websockets_peer.py"};
        } else if (!nodePeerInstalled()) {
            FAIL() << "Node ws module missing in tests/VeskaNet/peers: scripts/setup-debian.sh installs it";
        }
        peer_ = std::make_unique<PeerProcess>(command);
    }

    Url url(const std::string& host) const {
        return *Url::parse("ws://" + host + ":" + std::to_string(peer_->port()) + "/api/v1/stream");
    }

    std::unique_ptr<PeerProcess> peer_;
};

Awaitable<void> sendNumbers(std::shared_ptr<VeskaTransport> transport, std::string prefix, int count) {
    for (int i = 0; i < count; ++i) {
        auto message = TransportMessage::text(prefix + std::to_string(i));
        co_await transport->send(std::move(message));
    }
}

TEST_P(SharedLoopInteropTest, TwoConnectionsOnOneLoopKeepTheirOrderPingsAndCloses) {
    constexpr int kMessages = 100;
    SharedNetworkLoop loop;
    const auto factory = NetWebSocketTransport::factory(loop.executor());
    // One by address, one by name: the name is looked up off the shared loop.
    const auto byAddress = factory();
    const auto byName = factory();
    runBlocking(byAddress->connect(url("127.0.0.1"), {}));
    runBlocking(byName->connect(url("localhost"), {}));

    // Both send at once from another loop; each peer connection echoes its own numbers in order.
    asio::io_context senders;
    const Task first = Task::spawn(senders.get_executor(), sendNumbers(byAddress, "a", kMessages));
    const Task second = Task::spawn(senders.get_executor(), sendNumbers(byName, "n", kMessages));
    senders.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(runBlocking(byAddress->receive()), TransportMessage::text("a" + std::to_string(i)));
        EXPECT_EQ(runBlocking(byName->receive()), TransportMessage::text("n" + std::to_string(i)));
    }
    runBlocking(byName->send(TransportMessage::text("ping")));
    EXPECT_EQ(runBlocking(byName->receive()), TransportMessage::text("pong:ok"));

    // The server closes one; the other goes on, then is closed by us and refuses further sends.
    runBlocking(byAddress->send(TransportMessage::text("close:4001:bye")));
    try {
        runBlocking(byAddress->receive());
        ADD_FAILURE() << "receive succeeded after the server's close";
    } catch (const TransportCloseError& error) {
        EXPECT_EQ(error.code(), 4001);
        EXPECT_EQ(error.reason(), std::optional<std::string>("bye"));
    }
    const TransportMessage large = TransportMessage::binary(std::vector<std::uint8_t>(65536, 0xA5));
    runBlocking(byName->send(large));
    EXPECT_EQ(runBlocking(byName->receive()), large);
    runBlocking(byName->close(1000, std::nullopt));
    try {
        runBlocking(byName->send(TransportMessage::text("late")));
        ADD_FAILURE() << "send succeeded after close";
    } catch (const TransportCloseError& error) {
        EXPECT_EQ(error.code(), 1006);
        EXPECT_EQ(error.reason(), std::optional<std::string>("Not connected"));
    }
    runBlocking(byAddress->close(1000, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Peers, SharedLoopInteropTest, ::testing::Values("python-websockets", "node-ws"),
                         [](const auto& info) { return info.param == "node-ws" ? "NodeWs" : "PythonWebsockets"; });

}  // namespace
}  // namespace veska
