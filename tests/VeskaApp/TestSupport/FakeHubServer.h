#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeskaHub/Server/HubServer.h"

namespace veska::testkit {

// A hub server that listens nowhere: the test plays its clients through the callbacks the service installed,
// and reads what the service sent. Every step is written to the shared journal, so the order across the
// manifest and both servers shows.
class FakeHubServer final : public HubServer {
public:
    struct Sent {
        int connectionId;
        HubMessage message;
    };
    FakeHubServer(std::string name, std::vector<std::string>& journal, std::optional<std::string> failure)
        : name_(std::move(name)), journal_(journal), failure_(std::move(failure)) {}
    ~FakeHubServer() override { journal_.push_back(name_ + " gone"); }

    void setCallbacks(HubServerCallbacks callbacks) override {
        journal_.push_back(name_ + " callbacks");
        callbacks_ = std::move(callbacks);
    }
    Result<Ok, std::string> start() override {
        journal_.push_back(name_ + " start");
        if (failure_) {
            return fail(*failure_);
        }
        return Ok{};
    }
    void send(const HubMessage& message, int connectionId) override { sent.push_back({connectionId, message}); }
    void stop() override { journal_.push_back(name_ + " stop"); }

    // A client connects, says hello with its id's kind and reports an insert-ready focus.
    void readyClient(int id, const std::string& kind) {
        callbacks_.onConnect(id);
        callbacks_.onMessage(id, HubMessage::Hello{kind, "2", HubCaps{}});
        callbacks_.onMessage(id, HubMessage::Focus{true, "doc", std::nullopt});
    }

    HubServerCallbacks callbacks_;
    std::vector<Sent> sent;

private:
    std::string name_;
    std::vector<std::string>& journal_;
    std::optional<std::string> failure_;
};

}  // namespace veska::testkit
