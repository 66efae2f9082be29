// Where the hub socket lives, as the hub and the native host both compute it from the environment.
#include "VeskaHub/Server/HubSocketPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veska {
namespace hub_socket_path_test {

namespace fs = std::filesystem;

// The environment is handed over as a map, so the cases neither read nor change that of the test
// process.
TEST(HubSocketPath, PicksTheRuntimeFolderThenTheDataFolder) {
    std::string pattern = (fs::temp_directory_path() / "veska-run-XXXXXX").string();
    // mkdtemp fills in the X's within pattern and creates the folder. It has to exist, since the
    // second case differs from the first just by naming a folder that does not.
    const std::string runtime = ::mkdtemp(pattern.data());
    const std::string missing = runtime + "/gone";
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // A relative value counts as if it were not set, and the next choice is tried. The data
    // folder, unlike the runtime one, need not exist: the path of 87 d's is accepted. The folder
    // name is "veska" under the runtime folder but "Veska" under the data folder.
    const std::vector<Case> cases{
        {"runtime folder", {{"XDG_RUNTIME_DIR", runtime}, {"HOME", "/home/u"}}, runtime + "/veska/hub.sock"},
        {"runtime folder missing",
         {{"XDG_RUNTIME_DIR", missing}, {"HOME", "/home/u"}},
         "/home/u/.local/share/Veska/hub.sock"},
        {"runtime folder relative", {{"XDG_RUNTIME_DIR", "run"}, {"XDG_DATA_HOME", "/data"}}, "/data/Veska/hub.sock"},
        {"data home", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/Veska/hub.sock"},
        {"relative data home falls back to home",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/Veska/hub.sock"},
        {"nothing known", {}, ""},
        // 88 + 15 = 103 bytes fit, one more does not.
        {"103 bytes", {{"XDG_DATA_HOME", "/" + std::string(87, 'd')}}, "/" + std::string(87, 'd') + "/Veska/hub.sock"},
        {"104 bytes", {{"XDG_DATA_HOME", "/" + std::string(88, 'd')}}, ""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(defaultHubSocketPath(each.environment), each.expected) << each.name;
    }
    fs::remove_all(runtime);
}

}  // namespace hub_socket_path_test
}  // namespace veska
