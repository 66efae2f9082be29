#include "TestSupport/StandInService.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

namespace veska::testkit {

std::filesystem::path freshDirectory(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(path);
    return path;
}

// Members are built in the order the header declares them, and arguments() uses both paths, so
// process_ has to come after them.
StandIn::StandIn(const nlohmann::json& scenario)
    : directory_(freshDirectory("veska-standin")),
      record_(directory_ / "record.jsonl"),
      process_(arguments(scenario)) {}

StandIn::~StandIn() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<nlohmann::json> StandIn::connections() const {
    std::vector<nlohmann::json> records;
    // While no record file exists the stream fails to open and the result is empty, so tests can
    // poll this.
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    std::sort(records.begin(), records.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a["conn"].get<int>() < b["conn"].get<int>();
    });
    return records;
}

std::vector<std::string> StandIn::arguments(const nlohmann::json& scenario) {
    const auto scenarioPath = directory_ / "scenario.json";
    // The temporary stream closes at the end of this statement, so the scenario is on disk before
    // the process starts.
    std::ofstream(scenarioPath) << scenario.dump();
    return {"/usr/bin/python3",
            std::string(VESKA_SOURCE_DIR) + "/tools/standin/veska_standin.py",
            "--peer",
            "--scenario",
            scenarioPath.string(),
            "--record",
            record_.string(),
            "--max-seconds",
            "120"};
}

}  // namespace veska::testkit
