#include "VeskaApp/Shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace veska {
namespace {

TEST(SingleInstanceTest, ASecondInstanceOfTheSessionIsRefusedUntilTheFirstEnds) {
    const auto folder = std::filesystem::temp_directory_path() / "veska-single-instance-test";
    std::filesystem::create_directories(folder);
    {
        auto first = SingleInstance::acquire(folder);
        ASSERT_TRUE(first.ok()) << first.error();
        auto second = SingleInstance::acquire(folder);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "Veska is already running in this session.");
        // Another session (its own runtime folder) is not affected.
        const auto other = folder / "other";
        std::filesystem::create_directories(other);
        EXPECT_TRUE(SingleInstance::acquire(other).ok());
    }
    EXPECT_TRUE(SingleInstance::acquire(folder).ok());
    std::filesystem::remove_all(folder);
}

// Every spelling of one X server names one lock; other servers, and desktops without X, name their own.
TEST(SingleInstanceTest, EverySpellingOfOneDisplayGivesOneKey) {
    struct Case {
        const char* x11;
        const char* wayland;
        const char* key;
    };
    for (const Case& c : {Case{":0", nullptr, "x0"}, Case{":0.0", nullptr, "x0"}, Case{"unix:0", nullptr, "x0"},
                          Case{"unix/:0.1", nullptr, "x0"}, Case{":0", "wayland-0", "x0"}, Case{":12", nullptr, "x12"},
                          Case{"localhost:10.0", nullptr, "localhost-x10"}, Case{"tcp/box:3", nullptr, "box-x3"},
                          Case{"", "wayland-1", "wayland-wayland-1"}, Case{nullptr, "/run/x/w 1", "wayland-w_1"},
                          Case{"../../etc", nullptr, "x-.._.._etc"}, Case{nullptr, nullptr, "none"}}) {
        SCOPED_TRACE(std::string(c.x11 ? c.x11 : "(unset)") + " / " + (c.wayland ? c.wayland : "(unset)"));
        EXPECT_EQ(SingleInstance::displayKey(c.x11, c.wayland), c.key);
    }
}

// The folder comes from the uid and the display alone: asked twice it is the same, private to the user, and a
// lock taken in it refuses the second taker whatever XDG_RUNTIME_DIR says.
TEST(SingleInstanceTest, TheLockFolderDependsOnTheDisplayOnly) {
    const std::string key = "test-" + std::to_string(::getpid());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    auto first = SingleInstance::lockFolder(key);
    ASSERT_TRUE(first.ok()) << first.error();
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent/elsewhere", 1);
    auto second = SingleInstance::lockFolder(key);
    ::unsetenv("XDG_RUNTIME_DIR");
    auto third = SingleInstance::lockFolder(key);
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
    ASSERT_TRUE(second.ok() && third.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first, *third);
    EXPECT_NE(*first, *SingleInstance::lockFolder(key + "-other"));
    struct stat status {};
    ASSERT_EQ(::lstat(first->c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::getuid());
    EXPECT_EQ(status.st_mode & 077, 0u);
    {
        auto held = SingleInstance::acquire(*first);
        ASSERT_TRUE(held.ok()) << held.error();
        EXPECT_FALSE(SingleInstance::acquire(*third).ok());
    }
    std::filesystem::remove_all(*first);
    std::filesystem::remove_all(*SingleInstance::lockFolder(key + "-other"));
}

}  // namespace
}  // namespace veska
