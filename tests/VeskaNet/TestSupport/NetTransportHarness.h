#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "TestSupport/RunBlocking.h"
#include "TestSupport/WebSocketTransportContract.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"

namespace veska::testkit {

// The network transport for the shared contracts: each transport on a loop of its own, calls from the test's
// thread on a fresh io_context (runBlocking), and a worker io_context on a thread of its own for callers that
// must run elsewhere. The endings below are the network transport's own: connect() reports what ends the
// attempt, and the close or failure that ended a connection is reported once, later receives finding the
// stream finished.
class NetTransportHarness {
public:
    static constexpr const char* name = "NetWebSocketTransport";

    NetTransportHarness() : work_(worker_.get_executor()), workerThread_([this] { worker_.run(); }) {}
    ~NetTransportHarness() {
        work_.reset();
        worker_.stop();
        workerThread_.join();
    }
    NetTransportHarness(const NetTransportHarness&) = delete;
    NetTransportHarness& operator=(const NetTransportHarness&) = delete;

    std::shared_ptr<VeskaTransport> make(TlsOptions tlsOptions = {}) { return factory(std::move(tlsOptions))(); }
    std::function<std::shared_ptr<VeskaTransport>()> factory(TlsOptions tlsOptions = {}) {
        return NetWebSocketTransport::factory(std::move(tlsOptions));
    }
    asio::any_io_executor workerExecutor() { return worker_.get_executor(); }

    void run(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        runBlocking(std::move(operation), limit);
    }
    template <typename T>
    T run(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return runBlocking(std::move(operation), limit);
    }

    void runOnWorker(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto ended = std::make_shared<std::promise<void>>();
        auto future = ended->get_future();
        Task::spawn(workerExecutor(), settle(std::move(operation), ended));
        if (future.wait_for(limit) != std::future_status::ready) {
            throw std::runtime_error("operation did not finish in time");
        }
        future.get();
    }
    template <typename T>
    T runOnWorker(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::optional<T> result;
        runOnWorker(storeResult(std::move(operation), &result), limit);
        return std::move(*result);
    }

    // Nothing needs pumping here: every loop has a thread of its own.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Each header as given, whatever other spellings of its name the map holds.
    static std::vector<std::string> valuesSentForTwoSpellingsOfOneName() { return {"first", "second"}; }
    // The server's close is the connection's end: answered, reported once, then the stream is finished.
    static std::vector<contract::Ending> receivesAfterTheServersClose(std::uint16_t code, std::string reason) {
        return {contract::closeEnding(code, std::move(reason)), contract::closeEnding(1000, "Stream finished")};
    }
    // Our answer to the server's close is the last frame we may send.
    static std::optional<contract::Ending> sendAfterTheServersClose() {
        return contract::closeEnding(1006, "Not connected");
    }
    // An empty reason after a code is given as is; only a close frame without a code has none.
    static std::optional<std::string> reasonOfACloseWithACodeAlone() { return std::string(); }
    static std::vector<contract::Ending> receivesAfterAnOversizeMessage() {
        return {contract::closeEnding(1006, "WebSocket frame larger than 1048576 bytes"),
                contract::closeEnding(1006, "Connection closed")};
    }
    static std::string closePayloadForAnOversizeMessage() { return std::string("\x03\xF1", 2); }
    // Only the first receive is stated.
    static std::vector<contract::Ending> receivesAfterTheServerDropped() {
        return {contract::closeEnding(1006, "Connection closed")};
    }
    static contract::Ending sendAfterTheServerDropped() { return contract::closeEnding(1006, "Not connected"); }
    static contract::Ending sendAfterOwnClose() { return contract::closeEnding(1006, "Not connected"); }
    static std::vector<contract::Ending> receivesAfterOwnClose(std::uint16_t, std::optional<std::string>) {
        return {contract::closeEnding(1006, "Connection closed"), contract::closeEnding(1000, "Stream finished")};
    }
    // connect() waits for the upgrade, so the close is what ends it.
    static std::optional<contract::Ending> connectCutByCloseDuringTheHandshake() {
        return contract::closeEnding(1006, "Connection closed");
    }
    static std::vector<contract::Ending> receivesAfterCloseDuringTheHandshake(std::uint16_t,
                                                                              std::optional<std::string>) {
        return {contract::closeEnding(1000, "Stream finished")};
    }
    static contract::Ending sendBeforeConnect() { return contract::closeEnding(1006, "Not connected"); }
    static contract::Ending receiveBeforeConnect() { return contract::closeEnding(1006, "Inbound stream not open"); }
    // connect() fails with the system's error.
    static contract::Attempt attemptOnARefusedPort() {
        return {contract::systemEnding("asio.system"), std::nullopt, std::nullopt};
    }

    // connect() fails with the TLS stack's verdict.
    static void checkAttemptWithARefusedCertificate(const contract::Attempt& attempt) {
        ASSERT_TRUE(attempt.connect) << attempt;
        EXPECT_NE(attempt.connect->what.find("certificate verify failed"), std::string::npos) << attempt;
    }

private:
    static Awaitable<void> settle(Awaitable<void> operation, std::shared_ptr<std::promise<void>> ended) {
        std::exception_ptr failure;
        try {
            co_await std::move(operation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            ended->set_exception(failure);
        } else {
            ended->set_value();
        }
    }

    asio::io_context worker_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread workerThread_;
};

}  // namespace veska::testkit
