#include "VeskaApp/Shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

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

// A folder of its own per test, gone at the end.
struct HandOffFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("veska-hand-off-test-" + std::to_string(::getpid()));
    HandOffFolder() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~HandOffFolder() { std::filesystem::remove_all(path); }
};

// Waits (at most 5 s) until the listener has a connection to take.
bool connectionWaiting(int listener) {
    pollfd entry{listener, POLLIN, 0};
    return ::poll(&entry, 1, 5000) == 1;
}

// A second start rings the holder: the holder takes one request to show, and the asker ends once it answers.
// A socket file a crashed holder left is replaced by the next holder, and the file goes when the holder does.
TEST(SingleInstanceTest, ASecondStartAsksTheHolderToShowItsPopover) {
    const HandOffFolder folder;
    const auto socketFile = folder.path / "veska.sock";
    {
        // What a killed holder leaves: a bound socket's file that nobody listens on.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketFile.c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(stale);
    }
    auto holder = std::make_unique<Result<SingleInstance, std::string>>(SingleInstance::acquire(folder.path));
    ASSERT_TRUE(holder->ok()) << holder->error();
    const auto listener = (*holder)->listen();
    ASSERT_TRUE(listener.ok()) << listener.error();
    EXPECT_FALSE((*holder)->takeRequest()) << "no request before anybody asked";

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 2));
        auto second = SingleInstance::acquire(folder.path);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), SingleInstance::alreadyRunning);
        auto asked = std::async(std::launch::async,
                                [&] { return SingleInstance::askRunningToShow(folder.path, std::chrono::seconds(5)); });
        ASSERT_TRUE(connectionWaiting(*listener));
        auto request = (*holder)->takeRequest();
        ASSERT_TRUE(request);
        SingleInstance::answer(*request);
        const auto shown = asked.get();
        EXPECT_TRUE(shown.ok()) << shown.error();
    }
    holder.reset();  // the holder ends
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketFile)));
}

// The asker fails (the caller then refuses to start, status 1) whenever the popover was not shown: nobody
// listens, or the holder drops the request unanswered. A request that is not the one to show is not taken.
TEST(SingleInstanceTest, AskingFailsUnlessTheHolderAnswers) {
    const HandOffFolder folder;
    auto holder = SingleInstance::acquire(folder.path);
    ASSERT_TRUE(holder.ok()) << holder.error();

    // Holding the lock but not listening (a holder still starting that never gets there): the patience ends it.
    EXPECT_FALSE(SingleInstance::askRunningToShow(folder.path, std::chrono::milliseconds(200)).ok());

    const auto listener = holder->listen();
    ASSERT_TRUE(listener.ok()) << listener.error();
    {
        auto asked = std::async(std::launch::async,
                                [&] { return SingleInstance::askRunningToShow(folder.path, std::chrono::seconds(5)); });
        ASSERT_TRUE(connectionWaiting(*listener));
        auto request = holder->takeRequest();
        ASSERT_TRUE(request);
        ::close(request->connection);  // dropped, never answered
        EXPECT_FALSE(asked.get().ok());
    }
    for (const std::string_view words :
         {std::string_view("quit\n"), std::string_view("shows\n"), std::string_view("")}) {
        SCOPED_TRACE(std::string(words));
        const int caller = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder.path / "veska.sock").c_str());
        ASSERT_EQ(::connect(caller, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::send(caller, words.data(), words.size(), 0), static_cast<ssize_t>(words.size()));
        ::shutdown(caller, SHUT_WR);
        ASSERT_TRUE(connectionWaiting(*listener));
        EXPECT_FALSE(holder->takeRequest());
        ::close(caller);
    }
}

}  // namespace
}  // namespace veska
