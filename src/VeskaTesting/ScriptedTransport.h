#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/steady_timer.hpp>

#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska::testkit {

// An in-memory transport whose service side the test scripts: how connect() ends, what receive() yields and
// whether sends fail. Every call is recorded with the clock reading at the moment it was made.
class ScriptedTransport final : public VeskaTransport {
public:
    struct Sent {
        TransportMessage message;
        std::uint64_t atNs = 0;
    };
    struct Closed {
        std::uint16_t code = 0;
        std::optional<std::string> reason;
    };

    explicit ScriptedTransport(std::shared_ptr<VeskaClock> clock);

    // How connect() ends; set before the controller connects. Default: success at once.
    void failConnectWith(std::exception_ptr failure);
    // connect() waits until releaseConnect() or close().
    void holdConnect();
    void releaseConnect();

    // The service's side of the connection.
    void serverSendsText(std::string text);
    void serverCloses(std::uint16_t code, std::optional<std::string> reason);
    void serverFails(std::exception_ptr failure);
    void failSends(bool fail);
    // trySend() takes `accepted` more messages, then refuses every later one (leaving them to send()), as a
    // transport whose queue has filled or one that cannot queue without a wait.
    void refuseQuickSendsAfter(std::size_t accepted);
    // close() waits until releaseClose(), as a close whose handshake the peer is slow to answer.
    void holdClose();
    void releaseClose();
    // close() records the close, then throws this.
    void failCloseWith(std::exception_ptr failure);

    Awaitable<void> connect(const Url& url, const HttpHeaders& headers) override;
    Awaitable<void> send(TransportMessage message) override;
    bool trySend(TransportMessage& message) override;
    Awaitable<TransportMessage> receive() override;
    Awaitable<void> close(std::uint16_t code, std::optional<std::string> reason) override;

    // What the controller did, read under the lock.
    std::vector<Sent> sent() const;
    std::vector<std::string> sentTexts() const;
    // seq of every binary frame sent, in order.
    std::vector<std::uint32_t> sentFrameSeqs() const;
    std::optional<Closed> closed() const;
    bool connectCalled() const;
    std::optional<std::string> connectedURL() const;
    HttpHeaders connectHeaders() const;

private:
    using Inbound = std::variant<TransportMessage, std::exception_ptr>;

    std::shared_ptr<VeskaClock> clock_;
    mutable std::mutex mutex_;
    std::exception_ptr connectFailure_;
    bool holdConnect_ = false;
    std::optional<OneShotResumer<std::monostate>> connectRelease_;
    bool connectCalled_ = false;
    std::optional<std::string> url_;
    HttpHeaders headers_;
    bool failSends_ = false;
    std::optional<std::size_t> quickSendsLeft_;
    bool holdClose_ = false;
    // The close in progress waits on this Asio timer rather than on a runtime wait, so that cancelling the
    // closing task does not end it: a real close runs to its end.
    std::shared_ptr<asio::steady_timer> closeHold_;
    std::exception_ptr closeFailure_;
    std::vector<Sent> sent_;
    std::optional<Closed> closed_;
    std::shared_ptr<AsyncStream<Inbound>> inbound_;
    AsyncStream<Inbound>::Continuation inboundProducer_;
};

// The transport factory the controller is given: one ScriptedTransport per connection attempt, each prepared
// by the `prepare` hook (attempt index, transport) before the controller sees it.
class ScriptedService {
public:
    explicit ScriptedService(std::shared_ptr<VeskaClock> clock) : clock_(std::move(clock)) {}

    std::function<void(std::size_t, ScriptedTransport&)> prepare;

    std::shared_ptr<VeskaTransport> makeTransport();
    std::size_t attempts() const;
    std::shared_ptr<ScriptedTransport> transport(std::size_t index) const;
    std::shared_ptr<ScriptedTransport> last() const;

private:
    std::shared_ptr<VeskaClock> clock_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ScriptedTransport>> transports_;
};

}  // namespace veska::testkit
