/*
 * Provides the accept, read and write loops for the hub's stream servers and carries their events
 * to the owner's thread. One strand serializes the work: a readable listener leads to accepted,
 * numbered connections, readable connections are drained into the received() hook, and write()
 * pushes frames out through pump(). Handlers hold the core by shared_ptr but name a connection by
 * its id and look it up again, because it may have closed meanwhile. Connections leave the map
 * through close(), which then calls the closed() hook. Events raised while the gate is closed are
 * dropped.
 */
#include "VeskaHub/Server/HubStreamServerCore.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <utility>

#include <asio/post.hpp>

namespace veska::hub_server_detail {

// ---- CallbackGate ----

CallbackGate::CallbackGate(asio::any_io_executor ownerExecutor)
    : ownerExecutor_(std::move(ownerExecutor)), shared_(std::make_shared<Shared>()) {}

void CallbackGate::set(HubServerCallbacks callbacks) { shared_->callbacks = std::move(callbacks); }

// Each opening takes a new number, so a restart cannot revive old posts: an event posted under
// generation 1 is dropped when it finds generation 2 open.
void CallbackGate::open() { shared_->openGeneration.store(++shared_->lastGeneration); }

void CallbackGate::close() { shared_->openGeneration.store(0); }

template <class Deliver>
void CallbackGate::post(Deliver deliver) {
    const std::uint64_t generation = shared_->openGeneration.load();
    if (generation == 0) {
        return;
    }
    // The handler holds the shared state itself, so it stays valid if the gate is destroyed before
    // the owner's executor gets to it.
    asio::post(ownerExecutor_, [shared = shared_, generation, deliver = std::move(deliver)]() mutable {
        if (shared->openGeneration.load() == generation) {
            deliver(shared->callbacks);
        }
    });
}

void CallbackGate::connected(int id) {
    post([id](const HubServerCallbacks& callbacks) {
        // The callback is copied before the call, so it survives being replaced through set()
        // while it runs.
        if (auto callback = callbacks.onConnect) {
            callback(id);
        }
    });
}

void CallbackGate::message(int id, HubMessage message) {
    post([id, message = std::move(message)](const HubServerCallbacks& callbacks) mutable {
        if (auto callback = callbacks.onMessage) {
            callback(id, std::move(message));
        }
    });
}

void CallbackGate::disconnected(int id) {
    post([id](const HubServerCallbacks& callbacks) {
        if (auto callback = callbacks.onDisconnect) {
            callback(id);
        }
    });
}

void CallbackGate::stalled(int id) {
    post([id](const HubServerCallbacks& callbacks) {
        if (auto callback = callbacks.onStall) {
            callback(id);
        }
    });
}

// ---- StreamServerCore ----

StreamServerCore::StreamServerCore(asio::io_context& io, asio::any_io_executor ownerExecutor,
                                   std::int64_t idBeforeFirst)
    : io_(io), strand_(asio::make_strand(io)), gate_(std::move(ownerExecutor)), lastId_(idBeforeFirst) {}

StreamServerCore::~StreamServerCore() = default;

void StreamServerCore::listen(int listeningFd) {
    // The strand runs nothing of this server before the post below, so the owner may set the listener here.
    listener_ = std::make_unique<asio::posix::stream_descriptor>(strand_, listeningFd);
    asio::post(strand_, [self = shared_from_this()] { self->armAccept(); });
}

void StreamServerCore::armAccept() {
    if (!listener_) {
        return;
    }
    listener_->async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](const std::error_code& error) {
                              if (!error) {
                                  self->acceptPending();
                              }
                          });
}

void StreamServerCore::acceptPending() {
    // A wait that had already completed can still be queued when stopOnStrand() removes the
    // listener.
    if (!listener_) {
        return;
    }
    for (;;) {
        // Non-blocking sockets let the read and send loops see EAGAIN instead of holding up the
        // strand.
        const int fd = ::accept4(listener_->native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (!admit(fd)) {
            ::close(fd);
            continue;
        }
        const int id = static_cast<int>(++lastId_);
        connections_.emplace(id, std::make_unique<Connection>(strand_, fd));
        opened(id);
        // The opened() hook may already have closed the connection or marked it as closing.
        if (isReading(id)) {
            armRead(id);
        }
    }
    armAccept();
}

void StreamServerCore::armRead(int id) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    connection->stream.async_wait(asio::posix::stream_descriptor::wait_read,
                                  [self = shared_from_this(), id](const std::error_code& error) {
                                      if (!error) {
                                          self->drain(id);
                                      }
                                  });
}

// Reads until the socket is empty, the connection ends or 64 rounds are used up, which caps one
// turn at 64 × 16,384 bytes = 1 MiB.
void StreamServerCore::drain(int id) {
    // A peer that never pauses would otherwise keep every other connection of the strand waiting.
    constexpr int maxReadsPerTurn = 64;
    for (int reads = 0;; ++reads) {
        if (reads == maxReadsPerTurn) {
            armRead(id);
            return;
        }
        // Looked up on each round because received() may have closed the connection or started its
        // closing write.
        Connection* connection = find(id);
        if (connection == nullptr || connection->closing) {
            return;
        }
        // One buffer serves all connections: the view passed to received() is valid only during
        // that call, so the hook must copy what it keeps.
        const ssize_t count = ::read(connection->stream.native_handle(), buffer_.data(), buffer_.size());
        if (count > 0) {
            received(id, std::string_view(buffer_.data(), static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            armRead(id);
            return;
        }
        close(id, CloseCause::ended);
        return;
    }
}

void StreamServerCore::queueWrite(int id, std::string bytes) {
    asio::post(strand_, [self = shared_from_this(), id, bytes = std::move(bytes)]() mutable {
        self->write(id, std::move(bytes));
    });
}

// May close the connection before returning, since pump() can run inline; callers must check
// isReading() before they touch per-connection state again.
void StreamServerCore::write(int id, std::string bytes, AfterWrite after) {
    Connection* connection = find(id);
    if (connection == nullptr || connection->closing) {
        return;
    }
    // An empty string must stay out of the outbox: sending zero bytes returns 0, which pump()
    // takes for a failure.
    if (!bytes.empty()) {
        connection->outbox.push_back(std::move(bytes));
    }
    if (after == AfterWrite::close) {
        connection->closing = true;
        // A pending read wait would only find the connection closing; cancelling it keeps the socket quiet.
        std::error_code ignored;
        connection->stream.cancel(ignored);
    }
    if (!connection->waiting) {
        pump(id);
    }
}

void StreamServerCore::pump(int id) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    connection->waiting = false;
    while (!connection->outbox.empty()) {
        const std::string& frame = connection->outbox.front();
        const ssize_t count = ::send(connection->stream.native_handle(), frame.data() + connection->offset,
                                     frame.size() - connection->offset, MSG_NOSIGNAL);
        if (count > 0) {
            connection->offset += static_cast<std::size_t>(count);
            if (connection->offset == frame.size()) {
                connection->outbox.pop_front();
                connection->offset = 0;
                // Reset only for a finished frame; partial progress does not restore the
                // allowance.
                connection->waits = 0;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Refusals 1 to 1,000 each schedule a retry; at the next one waits is already 1,000
            // and the connection is given up, after at least one second of waiting.
            if (connection->waits >= maxWriteWaits) {
                close(id, CloseCause::stalled);
                return;
            }
            ++connection->waits;
            connection->waiting = true;
            connection->retry.expires_after(std::chrono::milliseconds(1));
            connection->retry.async_wait([self = shared_from_this(), id](const std::error_code& error) {
                if (!error) {
                    self->pump(id);
                }
            });
            return;
        }
        close(id, CloseCause::ended);
        return;
    }
    if (connection->closing) {
        close(id, CloseCause::ended);
    }
}

void StreamServerCore::close(int id, CloseCause cause) {
    auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    // Taken out of the map before the hook runs, so closed() already sees the id as gone; the
    // object dies on return, and pointers from find() with it.
    std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    std::error_code ignored;
    // A retry whose handler is already queued cannot be cancelled; it runs, finds no such id and
    // returns.
    connection->retry.cancel();
    connection->stream.close(ignored);
    closed(id, cause);
}

bool StreamServerCore::isReading(int id) const {
    auto found = connections_.find(id);
    return found != connections_.end() && !found->second->closing;
}

StreamServerCore::Connection* StreamServerCore::find(int id) {
    auto found = connections_.find(id);
    return found == connections_.end() ? nullptr : found->second.get();
}

void StreamServerCore::shutDown() {
    gate_.close();
    // On the I/O thread itself waiting would never end; with the context run by that one thread, nothing of
    // the strand can run meanwhile, so the body may run here.
    if (strand_.running_in_this_thread() || io_.get_executor().running_in_this_thread() || io_.stopped()) {
        // A stopped context would never run a posted handler, so its teardown is done here too.
        stopOnStrand();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    asio::post(strand_, [self = shared_from_this(), &done] {
        self->stopOnStrand();
        done.set_value();
    });
    // The handler refers to done on this stack frame, so the wait must last until it is set. A
    // context that has not been run yet does not count as stopped, and the wait then lasts until a
    // thread runs it.
    finished.wait();
}

void StreamServerCore::stopOnStrand() {
    if (listener_) {
        std::error_code ignored;
        listener_->close(ignored);
        listener_.reset();
    }
    while (!connections_.empty()) {
        // close() erases the entry, so the loop takes the first one each time instead of
        // iterating.
        close(connections_.begin()->first, CloseCause::stopped);
    }
}

}  // namespace veska::hub_server_detail
