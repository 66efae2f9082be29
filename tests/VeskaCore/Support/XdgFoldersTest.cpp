#include "VeskaCore/Support/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veska {
namespace {

TEST(XdgFoldersTest, VariablesWinWhenAbsoluteAndHomeFallsBackOtherwise) {
    struct Case {
        const char* name;
        XdgEnvironment environment;
        std::optional<std::string> data;
        std::optional<std::string> state;
        std::optional<std::string> config;
    };
    const std::vector<Case> cases = {
        {"home only", {"/home/u", {}, {}, {}}, "/home/u/.local/share", "/home/u/.local/state", "/home/u/.config"},
        {"home with trailing slash",
         {"/home/u/", {}, {}, {}},
         "/home/u/.local/share",
         "/home/u/.local/state",
         "/home/u/.config"},
        {"all set", {"/home/u", "/d", "/s", "/c"}, "/d", "/s", "/c"},
        {"empty values ignored",
         {"/home/u", "", "", ""},
         "/home/u/.local/share",
         "/home/u/.local/state",
         "/home/u/.config"},
        {"relative values ignored",
         {"/home/u", "data", "./state", "~/.config"},
         "/home/u/.local/share",
         "/home/u/.local/state",
         "/home/u/.config"},
        {"no home but variables", {{}, "/d", {}, "/c"}, "/d", std::nullopt, "/c"},
        {"relative home", {"home/u", {}, {}, {}}, std::nullopt, std::nullopt, std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    const auto text = [](const std::optional<std::filesystem::path>& path) -> std::optional<std::string> {
        if (!path) {
            return std::nullopt;
        }
        return path->string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(XdgFolders::base(XdgFolder::data, c.environment)), c.data);
        EXPECT_EQ(text(XdgFolders::base(XdgFolder::state, c.environment)), c.state);
        EXPECT_EQ(text(XdgFolders::base(XdgFolder::config, c.environment)), c.config);
    }
}

TEST(XdgFoldersTest, VeskaFolderSitsInsideTheBase) {
    const XdgEnvironment environment{"/home/u", {}, "/var/state", {}};
    EXPECT_EQ(XdgFolders::veska(XdgFolder::data, environment), std::filesystem::path("/home/u/.local/share/Veska"));
    EXPECT_EQ(XdgFolders::veska(XdgFolder::state, environment), std::filesystem::path("/var/state/Veska"));
    EXPECT_EQ(XdgFolders::veska(XdgFolder::config, XdgEnvironment{}), std::nullopt);
}

TEST(XdgFoldersTest, ProcessEnvironmentIsRead) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "/tmp/veska-xdg-config", 1), 0);
    EXPECT_EQ(XdgFolders::veska(XdgFolder::config), std::filesystem::path("/tmp/veska-xdg-config/Veska"));
    ASSERT_EQ(::unsetenv("XDG_CONFIG_HOME"), 0);
    const XdgEnvironment environment = XdgEnvironment::fromProcess();
    EXPECT_FALSE(environment.configHome.has_value());
    // HOME or the account entry always yields some home for the test's user.
    ASSERT_TRUE(environment.home.has_value());
    EXPECT_FALSE(environment.home->empty());
    if (previous) {
        ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    }
}

}  // namespace
}  // namespace veska
