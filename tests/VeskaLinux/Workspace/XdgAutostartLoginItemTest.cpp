/*
 * Checks the autostart entry in three ways: the text made for a program path, the life of the file
 * through registering and unregistering, and the folder chosen from the environment. The file
 * tests work in scratch folders under the temporary directory and remove them at their end.
 */
#include "VeskaLinux/Workspace/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veska {
namespace {

// Only clears and names the folder, without making it, so a test can see whether registering
// creates the missing parents. The process id keeps parallel runs apart.
std::filesystem::path autostartScratch(const std::string& name) {
    const auto root = std::filesystem::temp_directory_path() / ("veska-xdg-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root);
    return root;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Exec line must start exactly the program named, whatever its path holds: the desktop-entry format
// unescapes the string once, then reads the quoted argument.
TEST(XdgAutostartLoginItemTest, TheExecLineQuotesAndEscapesThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up. Inside the quotes $ becomes \$, and the string layer doubles
    // that backslash, giving \\$; a single backslash becomes two and then four. A percent sign is
    // doubled instead, since % starts a field code in Exec.
    const std::vector<Case> cases = {
        {"/usr/bin/veska", R"("/usr/bin/veska")"},       {"/opt/My Apps/veska", R"("/opt/My Apps/veska")"},
        {"/opt/a\"b/veska", R"("/opt/a\\"b/veska")"},    {"/opt/$HOME/veska", R"("/opt/\\$HOME/veska")"},
        {"/opt/`id`/veska", R"("/opt/\\`id\\`/veska")"}, {"/opt/a\\b/veska", R"("/opt/a\\\\b/veska")"},
        {"/opt/100%/veska", R"("/opt/100%%/veska")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(XdgAutostartLoginItem::quotedArgument(c.path), c.exec);
        const std::string entry = XdgAutostartLoginItem::entryText(c.path);
        // The line breaks on both sides pin the whole line, so nothing may stand before or after
        // the quoted argument.
        EXPECT_NE(entry.find("\nExec=" + std::string(c.exec) + "\n"), std::string::npos) << entry;
        // A match at position 0 means the entry starts with these two lines.
        EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0U);
    }
}

TEST(XdgAutostartLoginItemTest, RegisteringWritesTheEntryWholeAndUnregisteringRemovesIt) {
    const auto root = autostartScratch("cycle");
    const auto folder = root / "config" / "autostart";
    XdgAutostartLoginItem item(folder, "/usr/bin/veska");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Unregistering what is not there is no failure.
    EXPECT_TRUE(item.unregisterItem());

    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(readText(folder / "veska.desktop"), XdgAutostartLoginItem::entryText("/usr/bin/veska"));
    // Registering again replaces the entry; no temporary file is left behind.
    ASSERT_TRUE(item.registerItem());
    std::vector<std::string> names;
    // Listing the folder finds a leftover under whatever name it has.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"veska.desktop"}));

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(folder / "veska.desktop"));
    std::filesystem::remove_all(root);
}

TEST(XdgAutostartLoginItemTest, AFolderThatCannotBeMadeOrAPathThatCannotBeWrittenFails) {
    // Two separate causes: first the folder cannot be made, then the folder is free but the path
    // holds a line break.
    const auto root = autostartScratch("blocked");
    std::filesystem::create_directories(root);
    // A file where the configuration folder should be.
    std::ofstream(root / "config") << "not a folder";
    // With a regular file at "config", no folder can be made beneath it; the error has to name the
    // path concerned, and the status stays as before.
    XdgAutostartLoginItem blocked(root / "config" / "autostart", "/usr/bin/veska");
    const auto refused = blocked.registerItem();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("autostart"), std::string::npos) << refused.error();
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    // A line break would split the Exec line, so registering must fail and leave no entry behind.
    XdgAutostartLoginItem broken(root / "autostart", "/opt/line\nbreak/veska");
    EXPECT_FALSE(broken.registerItem());
    EXPECT_FALSE(std::filesystem::exists(root / "autostart" / "veska.desktop"));
    std::filesystem::remove_all(root);
}

TEST(XdgAutostartLoginItemTest, TheFolderFollowsTheConfigurationHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv changes the variable, as the pointer from getenv may not
    // outlive that. The pointer itself is later only compared with null, which tells an unset
    // variable from an empty one.
    const std::string restore = savedConfig != nullptr ? savedConfig : "";
    setenv("XDG_CONFIG_HOME", "/tmp/veska-config", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultFolder(), std::filesystem::path("/tmp/veska-config/autostart"));
    // A relative value is ignored, as the base-directory rules say.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    // The fallback is checked only where HOME is an absolute path, as the expected folder is built
    // from it.
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(XdgAutostartLoginItem::defaultFolder(), std::filesystem::path(home) / ".config" / "autostart");
    }
    if (savedConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace veska
