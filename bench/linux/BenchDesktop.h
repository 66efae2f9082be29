#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <asio/io_context.hpp>

namespace veska::bench {

// Whether the private test desktop (scripts/desktop-session.sh) is around.
bool inDesktopSession();
// Runs Qt's events and the context until `done` holds or the bound passes; returns whether it held.
bool pumpUntil(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(5));
// XTest key events on a connection of their own, keys named by keysym; each returns once the server has
// taken the event.
void pressKey(const std::string& keysym);
void releaseKey(const std::string& keysym);

}  // namespace veska::bench
