#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QtSupport/QtTestLoop.h"
#include "TestSupport/WebSocketTransportContract.h"
#include "VeskaQtNet/Transport/QtWebSocketTransport.h"

namespace veska::testkit {

// The Qt transport for the shared contracts: its sockets on the test's thread, which runs Qt's loop while it
// waits, and the loop's worker thread for callers elsewhere. The endings below are the Qt transport's own:
// connect() only starts the handshake and never fails, what ends a connection shows in every later receive(),
// and a send that finds no connection fails with a socket error.
class QtTransportHarness {
public:
    static constexpr const char* name = "QtWebSocketTransport";

    std::shared_ptr<VeskaTransport> make(TlsOptions tlsOptions = {}) { return factory(std::move(tlsOptions))(); }
    std::function<std::shared_ptr<VeskaTransport>()> factory(TlsOptions tlsOptions = {}) {
        return QtWebSocketTransport::factory(qt_.session(std::move(tlsOptions)));
    }
    asio::any_io_executor workerExecutor() { return qt_.workerExecutor(); }

    void run(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        qt_.run(std::move(operation), limit);
    }
    template <typename T>
    T run(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return qt_.run(std::move(operation), limit);
    }
    void runOnWorker(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        qt_.run(std::move(operation), limit, qt_.workerExecutor());
    }
    template <typename T>
    T runOnWorker(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return qt_.run(std::move(operation), limit, qt_.workerExecutor());
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return qt_.spinUntil(done, limit);
    }

    static std::vector<contract::Ending> receivesAfterTheServersClose(std::uint16_t code, std::string reason) {
        return {contract::closeEnding(code, reason), contract::closeEnding(code, reason)};
    }
    static std::optional<contract::Ending> sendAfterTheServersClose() { return contract::systemEnding("generic"); }
    // Qt's request merges the spellings of a name; the later entry's value is the one sent.
    static std::vector<std::string> valuesSentForTwoSpellingsOfOneName() { return {"second"}; }
    static std::optional<std::string> reasonOfACloseWithACodeAlone() { return std::nullopt; }
    static std::vector<contract::Ending> receivesAfterAnOversizeMessage() {
        return {contract::closeEnding(1009, "Maximum framesize exceeded."),
                contract::closeEnding(1009, "Maximum framesize exceeded.")};
    }
    static std::string closePayloadForAnOversizeMessage() { return "\x03\xF1Maximum framesize exceeded."; }
    static std::vector<contract::Ending> receivesAfterTheServerDropped() {
        return {contract::closeEnding(1006, "The remote host closed the connection"),
                contract::closeEnding(1006, "The remote host closed the connection")};
    }
    static contract::Ending sendAfterTheServerDropped() { return contract::systemEnding("qt-socket"); }
    static contract::Ending sendAfterOwnClose() { return contract::systemEnding("generic"); }
    static std::vector<contract::Ending> receivesAfterOwnClose(std::uint16_t code, std::optional<std::string> reason) {
        return {contract::closeEnding(code, reason), contract::closeEnding(code, reason)};
    }
    static std::optional<contract::Ending> connectCutByCloseDuringTheHandshake() { return std::nullopt; }
    static std::vector<contract::Ending> receivesAfterCloseDuringTheHandshake(std::uint16_t code,
                                                                              std::optional<std::string> reason) {
        return {contract::closeEnding(code, reason), contract::closeEnding(code, reason)};
    }
    static contract::Ending sendBeforeConnect() {
        return contract::closeEnding(1006, "WebSocket task not initialized");
    }
    static contract::Ending receiveBeforeConnect() {
        return contract::closeEnding(1006, "WebSocket task not initialized");
    }
    static contract::Attempt attemptOnARefusedPort() {
        return {std::nullopt, contract::systemEnding("qt-socket"), contract::closeEnding(1006, "Connection refused")};
    }

    // connect() succeeds; the send fails with the socket's error, the receive with 1006 and Qt's description.
    static void checkAttemptWithARefusedCertificate(const contract::Attempt& attempt) {
        EXPECT_FALSE(attempt.connect) << attempt;
        EXPECT_EQ(attempt.send, contract::systemEnding("qt-socket")) << attempt;
        ASSERT_TRUE(attempt.receive) << attempt;
        EXPECT_EQ(attempt.receive->code, 1006) << attempt;
        EXPECT_FALSE(attempt.receive->httpStatus) << attempt;
        EXPECT_FALSE(attempt.receive->text().empty()) << attempt;
    }

private:
    QtTestLoop qt_;
};

}  // namespace veska::testkit
