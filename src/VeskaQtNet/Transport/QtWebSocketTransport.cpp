/*
 * Runs a WebSocket connection for callers on any thread while its socket stays on one thread.
 * connect() makes a task, posts its open() to the session's socket executor and puts it in task_,
 * the field the lock guards. send(), receive() and close() each copy that pointer under the lock
 * and work on their copy without it, so a replaced task stays alive for calls already using it.
 * Writes go through the serial sender, closes and drops are posted, and receives await the task
 * directly.
 */
#include "VeskaQtNet/Transport/QtWebSocketTransport.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <utility>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>

#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaQtNet/Transport/QtWebSocketTask.h"

namespace veska {

namespace {

// Runs on the caller's thread, so the posted open() carries its own request and needs neither url
// nor headers afterwards.
QNetworkRequest qtUpgradeRequestFor(const Url& url, const HttpHeaders& headers) {
    QNetworkRequest request(QUrl(QString::fromStdString(url.toString())));
    // In the map's order; a later name that differs only in letter case replaces the earlier field.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    return request;
}

Awaitable<void> qtWriteOn(std::shared_ptr<QtWebSocketTask> task, TransportMessage message) {
    co_await task->write(std::move(message));
}

// Plain functions, not coroutines: g++ 12 mishandles lambda captures made inside coroutine bodies.
SerialSender::Operation qtWriteOperation(std::shared_ptr<QtWebSocketTask> task, TransportMessage message) {
    // The captures are const here, so each call copies them into qtWriteOn's parameters; the
    // coroutine then owns its task and message even if this function object is gone.
    return [task = std::move(task), message = std::move(message)] { return qtWriteOn(task, message); };
}

void qtPostCancel(const asio::any_io_executor& executor, std::shared_ptr<QtWebSocketTask> task, std::uint16_t code,
                  std::optional<std::string> reason) {
    asio::post(executor, [task = std::move(task), code, reason = std::move(reason)] { task->cancel(code, reason); });
}

TransportCloseError qtTaskNotInitialized() {
    return TransportCloseError(1006, TransportCloseError::kTaskNotInitialized);
}

}  // namespace

// sender_ reads the executor from session_, not from the moved-from parameter, so session_ must
// stay declared before sender_.
QtWebSocketTransport::QtWebSocketTransport(QtWebSocketSession session)
    : session_(std::move(session)), sender_(session_.socketExecutor) {}

QtWebSocketTransport::~QtWebSocketTransport() {
    std::shared_ptr<QtWebSocketTask> task;
    {
        std::lock_guard guard(lock_);
        task = std::move(task_);
    }
    retire(std::move(task));
}

std::function<std::shared_ptr<VeskaTransport>()> QtWebSocketTransport::factory(QtWebSocketSession session) {
    return [session = std::move(session)] { return std::make_shared<QtWebSocketTransport>(session); };
}

// The task's socket belongs to the socket thread: the drop, and the last reference, go there.
void QtWebSocketTransport::retire(std::shared_ptr<QtWebSocketTask> task) const {
    // Null is normal: a first connect() replaces nothing, and a transport may be destroyed without
    // ever connecting.
    if (task) {
        asio::post(session_.socketExecutor, [task = std::move(task)] { task->abort(); });
    }
}

std::shared_ptr<QtWebSocketTask> QtWebSocketTransport::currentTask() {
    std::lock_guard guard(lock_);
    return task_;
}

std::shared_ptr<QtWebSocketTask> QtWebSocketTransport::startTask(const Url& url, const HttpHeaders& headers) {
    auto task = std::make_shared<QtWebSocketTask>(session_.tlsOptions, session_.requestTimeout);
    // Posted before any other thread can find the task, so its sends and closes reach the socket thread after.
    asio::post(session_.socketExecutor, [task, request = qtUpgradeRequestFor(url, headers)] { task->open(request); });
    std::shared_ptr<QtWebSocketTask> earlier;
    {
        std::lock_guard guard(lock_);
        // Swapping in one step under the lock gives each of two racing connects the task it
        // displaced, so none is dropped twice or forgotten.
        earlier = std::exchange(task_, task);
    }
    retire(std::move(earlier));
    return task;
}

Awaitable<void> QtWebSocketTransport::connect(const Url& url, const HttpHeaders& headers) {
    startTask(url, headers);
    co_return;
}

Awaitable<void> QtWebSocketTransport::send(TransportMessage message) {
    // The task is chosen before the wait for a turn: a message queued behind others when a second
    // connect() comes still goes to the earlier task, not the new one.
    auto task = currentTask();
    if (!task) {
        throw qtTaskNotInitialized();
    }
    SerialSender::Operation operation = qtWriteOperation(std::move(task), std::move(message));
    co_await sender_.run(std::move(operation));
}

Awaitable<TransportMessage> QtWebSocketTransport::receive() {
    auto task = currentTask();
    if (!task) {
        throw qtTaskNotInitialized();
    }
    TransportMessage message = co_await task->receive();
    co_return message;
}

Awaitable<void> QtWebSocketTransport::close(std::uint16_t code, std::optional<std::string> reason) {
    // Without a task there is nothing to close, so this returns quietly where send() and receive()
    // throw 1006.
    if (auto task = currentTask()) {
        qtPostCancel(session_.socketExecutor, std::move(task), code, std::move(reason));
    }
    co_return;
}

}  // namespace veska
