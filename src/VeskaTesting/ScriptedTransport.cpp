/*
 * Plays both ends of a connection in memory: the code under test connects, sends, receives and
 * closes, while the test scripts the server's messages, failures and delays. Inbound traffic runs
 * through one stream that carries either a message or an exception, which receive() hands on or
 * rethrows. The mutex guards the script and the records and is never held across a suspension.
 * ScriptedService makes the transports and keeps each one, so a test can reach every connection
 * attempt by index.
 */
#include "VeskaTesting/ScriptedTransport.h"

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Model/AudioFrame.h"

namespace veska::testkit {

ScriptedTransport::ScriptedTransport(std::shared_ptr<VeskaClock> clock) : clock_(std::move(clock)) {
    auto [stream, producer] = AsyncStream<Inbound>::makeStream();
    // Shared so that receive() can hold its own reference while it is suspended.
    inbound_ = std::make_shared<AsyncStream<Inbound>>(std::move(stream));
    inboundProducer_ = std::move(producer);
}

void ScriptedTransport::failConnectWith(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    connectFailure_ = std::move(failure);
}

void ScriptedTransport::holdConnect() {
    std::lock_guard lock(mutex_);
    holdConnect_ = true;
}

void ScriptedTransport::releaseConnect() {
    std::optional<OneShotResumer<std::monostate>> release;
    {
        std::lock_guard lock(mutex_);
        holdConnect_ = false;
        release = std::move(connectRelease_);
        // Moving from an optional leaves it engaged, so without the reset a later release or close
        // would resume a spent resumer.
        connectRelease_.reset();
    }
    if (release) {
        // Resumed outside the lock because the woken connect() takes the same mutex.
        release->resume();
    }
}

void ScriptedTransport::serverSendsText(std::string text) {
    inboundProducer_.yield(TransportMessage::text(std::move(text)));
}

void ScriptedTransport::serverCloses(std::uint16_t code, std::optional<std::string> reason) {
    serverFails(std::make_exception_ptr(TransportCloseError(code, std::move(reason))));
}

void ScriptedTransport::serverFails(std::exception_ptr failure) {
    // The failure goes in before the end of the stream, so one receive() gets this error and later
    // ones find the stream ended and report 1006.
    inboundProducer_.yield(std::move(failure));
    inboundProducer_.finish();
}

void ScriptedTransport::failSends(bool fail) {
    std::lock_guard lock(mutex_);
    failSends_ = fail;
}

void ScriptedTransport::holdClose() {
    std::lock_guard lock(mutex_);
    holdClose_ = true;
}

void ScriptedTransport::releaseClose() {
    std::shared_ptr<asio::steady_timer> hold;
    {
        std::lock_guard lock(mutex_);
        holdClose_ = false;
        hold = std::move(closeHold_);
    }
    if (hold) {
        // A timer must not be used from two threads at once, so the cancel runs on its own
        // executor; the captured pointer keeps it alive until then. Cancelling affects only a wait
        // already begun, and on an executor that runs one handler at a time, posting lets close()
        // reach its wait first.
        asio::post(hold->get_executor(), [hold] { hold->cancel(); });
    }
}

void ScriptedTransport::failCloseWith(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    closeFailure_ = std::move(failure);
}

Awaitable<void> ScriptedTransport::connect(const Url& url, const HttpHeaders& headers) {
    std::exception_ptr failure;
    std::optional<OneShotWaiter<std::monostate>> hold;
    {
        std::lock_guard lock(mutex_);
        connectCalled_ = true;
        url_ = url.toString();
        headers_ = headers;
        // Read before any hold, so a failure set while this connect is held does not affect it,
        // and one set earlier is thrown only after the release.
        failure = connectFailure_;
        if (holdConnect_) {
            auto [waiter, resumer] = makeOneShot();
            connectRelease_ = std::move(resumer);
            hold = std::move(waiter);
        }
    }
    if (hold) {
        co_await hold->wait();
        std::lock_guard lock(mutex_);
        // close() also releases a held connect. It records the closing first, so the connect ends
        // with 1006 here, ahead of any scripted failure.
        if (closed_) {
            throw TransportCloseError(1006, std::string(TransportCloseError::kConnectionClosed));
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Awaitable<void> ScriptedTransport::send(TransportMessage message) {
    std::lock_guard lock(mutex_);
    if (failSends_ || closed_) {
        throw TransportCloseError(1006, std::string(TransportCloseError::kNotConnected));
    }
    sent_.push_back({std::move(message), clock_->nowNanoseconds()});
    co_return;
}

bool ScriptedTransport::trySend(TransportMessage& message) {
    std::lock_guard lock(mutex_);
    // Unset means no limit. With 2 accepted, two calls go through and the third returns false with
    // the message unmoved, so the caller can still pass it to send(). A spent allowance is checked
    // first, so it answers false even when sends fail or the transport is closed.
    if (quickSendsLeft_) {
        if (*quickSendsLeft_ == 0) {
            return false;
        }
        *quickSendsLeft_ -= 1;
    }
    if (failSends_ || closed_) {
        throw TransportCloseError(1006, std::string(TransportCloseError::kNotConnected));
    }
    sent_.push_back({std::move(message), clock_->nowNanoseconds()});
    return true;
}

void ScriptedTransport::refuseQuickSendsAfter(std::size_t accepted) {
    std::lock_guard lock(mutex_);
    quickSendsLeft_ = accepted;
}

Awaitable<TransportMessage> ScriptedTransport::receive() {
    // The local copy keeps the stream alive across the wait, even if the transport is destroyed
    // meanwhile.
    auto stream = inbound_;
    auto next = co_await stream->next();
    if (!next) {
        throw TransportCloseError(1006, std::string(TransportCloseError::kConnectionClosed));
    }
    if (auto* failure = std::get_if<std::exception_ptr>(&*next)) {
        std::rethrow_exception(*failure);
    }
    co_return std::get<TransportMessage>(std::move(*next));
}

Awaitable<void> ScriptedTransport::close(std::uint16_t code, std::optional<std::string> reason) {
    std::optional<OneShotResumer<std::monostate>> release;
    std::shared_ptr<asio::steady_timer> hold;
    std::exception_ptr failure;
    // Fetched before locking, since a co_await must not happen with the mutex held.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    {
        std::lock_guard lock(mutex_);
        // The first close wins: 1000 followed by 1001 stays recorded as 1000. The reason is copied
        // because it is moved into the stream's error below.
        if (!closed_) {
            closed_ = Closed{code, reason};
        }
        release = std::move(connectRelease_);
        connectRelease_.reset();
        if (holdClose_) {
            // This expiry is never reached, so only the cancel in releaseClose() ends the wait.
            hold = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
            closeHold_ = hold;
        }
        failure = closeFailure_;
    }
    if (release) {
        release->resume();
    }
    // Done before the hold, so a waiting receive() ends with this close's code while close()
    // itself is still held.
    inboundProducer_.yield(std::make_exception_ptr(TransportCloseError(code, std::move(reason))));
    inboundProducer_.finish();
    if (hold) {
        std::error_code released;
        // Cancelling completes the wait with an error; redirecting it into a variable keeps the
        // release from throwing.
        co_await hold->async_wait(asio::redirect_error(asio::use_awaitable, released));
    }
    // Thrown last, so even a failing close has been recorded and has ended the stream.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<ScriptedTransport::Sent> ScriptedTransport::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::string> ScriptedTransport::sentTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& sent : sent_) {
        if (sent.message.isText()) {
            texts.push_back(sent.message.textValue());
        }
    }
    return texts;
}

// Sequence numbers of the binary messages in sending order; each one must decode as an audio
// frame.
std::vector<std::uint32_t> ScriptedTransport::sentFrameSeqs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> seqs;
    for (const auto& sent : sent_) {
        if (sent.message.isBinary()) {
            seqs.push_back(AudioFrame::decode(sent.message.bytes()).value().seq);
        }
    }
    return seqs;
}

std::optional<ScriptedTransport::Closed> ScriptedTransport::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool ScriptedTransport::connectCalled() const {
    std::lock_guard lock(mutex_);
    return connectCalled_;
}

std::optional<std::string> ScriptedTransport::connectedURL() const {
    std::lock_guard lock(mutex_);
    return url_;
}

HttpHeaders ScriptedTransport::connectHeaders() const {
    std::lock_guard lock(mutex_);
    return headers_;
}

std::shared_ptr<VeskaTransport> ScriptedService::makeTransport() {
    auto transport = std::make_shared<ScriptedTransport>(clock_);
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = transports_.size();
        transports_.push_back(transport);
    }
    if (prepare) {
        // Runs outside the lock, so the hook may call attempts(), transport() or last(), which
        // already include this transport. The first has index 0. The hook finishes before the
        // caller gets the transport, so its script is in place ahead of connect().
        prepare(index, *transport);
    }
    return transport;
}

std::size_t ScriptedService::attempts() const {
    std::lock_guard lock(mutex_);
    return transports_.size();
}

std::shared_ptr<ScriptedTransport> ScriptedService::transport(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index not reached yet gives null, so a test can ask before the attempt is made.
    return index < transports_.size() ? transports_[index] : nullptr;
}

std::shared_ptr<ScriptedTransport> ScriptedService::last() const {
    std::lock_guard lock(mutex_);
    return transports_.empty() ? nullptr : transports_.back();
}

}  // namespace veska::testkit
