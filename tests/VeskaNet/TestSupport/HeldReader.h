#pragma once

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "TestSupport/ScriptedServer.h"

namespace veska::testkit {

// A peer that completes the upgrade, then reads nothing until released; then it writes `onRelease` (when
// given) and collects every frame up to and including the close frame.
class HeldReader {
public:
    explicit HeldReader(std::string onRelease = {})
        : server_([this, onRelease, released = released_.get_future().share()](auto& socket) {
              writeAll(socket, switchingReply(readRequestHead(socket)));
              released.wait_for(std::chrono::seconds(20));
              if (!onRelease.empty()) {
                  writeAll(socket, onRelease);
              }
              std::vector<ClientFrame> received;
              do {
                  received.push_back(readClientFrame(socket));
              } while (received.back().firstByte != 0x88);
              arrived_.set_value(received);
              readUntilClosed(socket);
          }) {}

    std::string url() const { return server_.url(); }
    void release() { released_.set_value(); }
    // True once the close frame came.
    bool closed() const { return arrival_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Empty when the close frame has not come within 20 s (a frame cut short leaves the peer waiting).
    std::vector<ClientFrame> frames() const {
        if (arrival_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return {};
        }
        return arrival_.get();
    }

private:
    std::promise<void> released_;
    std::promise<std::vector<ClientFrame>> arrived_;
    std::shared_future<std::vector<ClientFrame>> arrival_ = arrived_.get_future().share();
    ScriptedServer server_;
};

}  // namespace veska::testkit
