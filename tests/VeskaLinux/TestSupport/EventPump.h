#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>

#include <asio/io_context.hpp>

namespace veska::testkit {

// Runs Qt's events (socket notifiers) and the context standing in for the main executor until `done` holds
// or the bound passes; returns whether `done` held.
inline bool pumpUntil(asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        io.restart();
        io.poll();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
}

// Lets what is under way arrive: pumps for a short while whatever happens.
inline void pumpFor(asio::io_context& io, std::chrono::milliseconds span) {
    pumpUntil(
        io, [] { return false; }, span);
}

}  // namespace veska::testkit
