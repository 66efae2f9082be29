#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport/PeerProcess.h"
#include "VeskaCore/Support/Url.h"

namespace veska::testkit {

// A new, empty folder under the system's temporary folder, named after `name`, the process and the time.
std::filesystem::path freshDirectory(const std::string& name);

// One stand-in dictation service (tools/standin/veska_standin.py) for one test, with its scenario and the
// record of what it received. The record's folder goes with the object.
class StandIn {
public:
    explicit StandIn(const nlohmann::json& scenario);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    Url origin() const { return *Url::parse("ws://127.0.0.1:" + std::to_string(process_.port())); }

    // One record per finished connection attempt, by attempt number.
    std::vector<nlohmann::json> connections() const;

private:
    std::vector<std::string> arguments(const nlohmann::json& scenario);

    std::filesystem::path directory_;
    std::filesystem::path record_;
    PeerProcess process_;
};

}  // namespace veska::testkit
