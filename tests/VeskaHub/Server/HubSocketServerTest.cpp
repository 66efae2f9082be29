// The hub socket server on a real Unix socket: framing and decoding of what the host relays, the same-user
// rule, the stall limit, and who owns the socket path when two instances meet.
#include "VeskaHub/Server/HubSocketServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/HubServerHarness.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"

namespace veska {
namespace hub_socket_server_test {

using testkit::BackgroundProgram;
using testkit::HubServerHarness;
using testkit::TestSocket;
namespace fs = std::filesystem;

std::string frameOf(const std::string& payload) { return *NativeMessagingFrame::frame(payload); }

const std::string kHello =
    R"({"caps":{"html":true,"uncertainMarks":false},"kind":"gdocs","proto":1,"type":"hello","version":"1"})";
const std::string kFocus = R"({"canInsert":true,"docKey":"d","proto":1,"type":"focus"})";
const std::string kPing = R"({"n":3,"proto":1,"type":"ping"})";

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "veska-hub-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class HubSocketServerTest : public ::testing::Test {
protected:
    std::unique_ptr<HubSocketServer> makeServer(const std::string& path) {
        auto server = std::make_unique<HubSocketServer>(path, harness.io(), harness.mainExecutor());
        server->setCallbacks(harness.recorder());
        return server;
    }

    TemporaryFolder folder;
    std::string socketPath = (folder.path / "veska" / "hub.sock").string();
    HubServerHarness harness;
};

TEST_F(HubSocketServerTest, DeliversFramesInOrderAndSendsFramedMessages) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());

    TestSocket first = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(harness.waitForEvents(1));
    // Two frames in one write, a payload that is no hub message, one of an unknown type, then a frame cut in
    // three pieces: the broken ones are skipped and the connection stays.
    first.write(frameOf(kHello) + frameOf(kFocus) + frameOf("{not json") + frameOf(R"({"proto":1,"type":"shout"})"));
    const std::string split = frameOf(kPing);
    first.write(split.substr(0, 2));
    harness.pumpFor(std::chrono::milliseconds(50));
    first.write(split.substr(2, 5));
    harness.pumpFor(std::chrono::milliseconds(50));
    first.write(split.substr(7));
    ASSERT_TRUE(harness.waitForEvents(4));
    EXPECT_EQ(harness.events,
              (std::vector<std::string>{"connect 1", "message 1 hello", "message 1 focus", "message 1 ping"}));
    EXPECT_EQ(harness.messages[2].second, HubMessage(HubMessage::Ping{3}));

    TestSocket second = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(5));
    EXPECT_EQ(harness.events[4], "connect 2");

    const HubMessage final = HubMessage::Final{"T1", "long text " + std::string(40000, 'x'), {{0, 4}}};
    server->send(final, 1);
    server->send(HubMessage::Pong{3}, 1);
    server->send(HubMessage::Pong{9}, 77);  // no such connection
    const std::string expected = frameOf(final.encode()) + frameOf(HubMessage(HubMessage::Pong{3}).encode());
    EXPECT_EQ(first.read(expected.size()), expected);

    first.close();
    ASSERT_TRUE(harness.waitForEvents(6));
    EXPECT_EQ(harness.events[5], "disconnect 1");
}

TEST_F(HubSocketServerTest, OversizedFrameClosesWithoutDeliveringItsRead) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    TestSocket client = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(1));
    const std::string tooLong("\x01\x00\x10\x00", 4);  // 1,048,577 bytes announced
    client.write(frameOf(kPing) + tooLong + "{}");
    ASSERT_TRUE(harness.waitForEvents(2));
    EXPECT_EQ(harness.events, (std::vector<std::string>{"connect 1", "disconnect 1"}));
    std::string rest;
    EXPECT_TRUE(client.readUntilClosed(rest));
}

TEST_F(HubSocketServerTest, FailedWriteClosesTheConnection) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    TestSocket client = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(1));
    // The peer still writes but takes nothing more: a write to it fails at once, which ends the connection
    // instead of leaving it half-written.
    ASSERT_EQ(::shutdown(client.fd(), SHUT_RD), 0);
    server->send(HubMessage::Pong{1}, 1);
    ASSERT_TRUE(harness.waitForEvents(2));
    EXPECT_EQ(harness.events[1], "disconnect 1");
}

TEST_F(HubSocketServerTest, StartFailsOnPathsItCannotServe) {
    const std::string stem = (folder.path / "p").string() + "/";
    const std::string exact103 = stem + std::string(103 - stem.size(), 'a');
    struct Case {
        std::string name;
        std::string path;
        bool starts;
    };
    const std::vector<Case> cases{
        {"empty", "", false},
        {"103 bytes", exact103, true},
        {"104 bytes", exact103 + "b", false},
    };
    for (const auto& each : cases) {
        auto server = makeServer(each.path);
        auto result = server->start();
        EXPECT_EQ(result.ok(), each.starts) << each.name;
        if (!result.ok()) {
            EXPECT_FALSE(result.error().empty()) << each.name;
        }
    }

    // A file that is no socket is nobody's debris to delete: start fails and the file stays.
    fs::create_directories(folder.path / "veska");
    std::ofstream(socketPath) << "keep";
    auto server = makeServer(socketPath);
    auto result = server->start();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("bind"), std::string::npos) << result.error();
    server->stop();
    EXPECT_TRUE(fs::is_regular_file(socketPath));
}

TEST_F(HubSocketServerTest, MakesTheFolderPrivateAndReplacesAStaleSocket) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    EXPECT_EQ(modeOf(folder.path / "veska"), 0700u);
    server.reset();
    EXPECT_FALSE(fs::exists(socketPath));

    // An existing looser folder is tightened; a socket nobody listens on (a crashed run's) is replaced.
    fs::permissions(folder.path / "veska", fs::perms(0755));
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    ASSERT_TRUE(fs::is_socket(socketPath));
    server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    EXPECT_EQ(modeOf(folder.path / "veska"), 0700u);
    TestSocket client = TestSocket::unixSocket(socketPath);
    EXPECT_TRUE(harness.waitForEvents(1));
}

// The lock file beside the socket is used only when it is a regular file of this user, reached without
// following a symlink: a planted link is neither followed (its target is not created) nor locked, and a FIFO
// does not hang the start.
TEST_F(HubSocketServerTest, LockFileThatIsNoPlainFileOfOursIsRefused) {
    const std::string lockPath = socketPath + ".lock";
    const fs::path target = folder.path / "chosen-by-someone-else";
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string says;
    };
    const std::vector<Case> cases{
        {"symlink to a missing file", [&] { fs::create_symlink(target, lockPath); }, "symbolic link"},
        {"symlink to an existing file",
         [&] {
             std::ofstream(target) << "theirs";
             fs::create_symlink(target, lockPath);
         },
         "symbolic link"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [&] { fs::create_directory(lockPath); }, "lock"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove_all(folder.path / "veska");
        fs::remove(target);
        fs::create_directories(folder.path / "veska");
        each.plant();
        const bool targetExisted = fs::exists(target);
        auto server = makeServer(socketPath);
        auto result = server->start();
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(each.says), std::string::npos) << result.error();
        EXPECT_FALSE(fs::exists(socketPath)) << "nothing was bound without the lock";
        EXPECT_EQ(fs::exists(target), targetExisted) << "the link was followed";
        if (targetExisted) {
            std::ifstream kept(target);
            std::string content;
            kept >> content;
            EXPECT_EQ(content, "theirs");
        }
    }
}

// Another process holding the lock (here another open description of the same file, which flock treats as
// another holder) makes start fail with a clear text after a short bounded wait, never hang; once it lets go,
// start succeeds. The generous wait below only turns a hang into a failure.
TEST_F(HubSocketServerTest, LockHeldElsewhereFailsTheStartInsteadOfBlocking) {
    fs::create_directories(folder.path / "veska");
    const std::string lockPath = socketPath + ".lock";
    int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    auto server = makeServer(socketPath);
    auto attempt = std::async(std::launch::async, [&] { return server->start(); });
    const bool returned = attempt.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        ::close(holder);
        holder = -1;
    }
    ASSERT_TRUE(returned) << "start blocked on the held lock";
    auto result = attempt.get();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("held by another process"), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(socketPath));

    ::close(holder);
    ASSERT_TRUE(server->start().ok());
    TestSocket client = TestSocket::unixSocket(socketPath);
    EXPECT_TRUE(harness.waitForEvents(1));
}

TEST_F(HubSocketServerTest, StopClosesConnectionsSilentlyAndRemovesItsSocket) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    TestSocket client = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(1));
    client.write(frameOf(kPing));
    server->stop();
    server->stop();
    std::string rest;
    EXPECT_TRUE(client.readUntilClosed(rest));
    harness.pumpFor(std::chrono::milliseconds(100));
    // A ping that raced the stop may or may not have made it; nothing is delivered after stop returned.
    for (std::size_t index = 1; index < harness.events.size(); ++index) {
        EXPECT_EQ(harness.events[index], "message 1 ping");
    }
    EXPECT_FALSE(fs::exists(socketPath));
    EXPECT_FALSE(TestSocket::unixSocket(socketPath).connected());
}

TEST_F(HubSocketServerTest, PeerThatStopsReadingIsDroppedAsStalled) {
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    TestSocket client = TestSocket::unixSocket(socketPath);
    TestSocket other = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(2));
    const HubMessage big = HubMessage::Final{"T", std::string(900000, 'y'), {}};
    for (int index = 0; index < 4; ++index) {
        server->send(big, 1);
    }
    ASSERT_TRUE(harness.waitForEvents(4, std::chrono::seconds(20)));
    EXPECT_EQ(harness.events[2], "disconnect 1");
    EXPECT_EQ(harness.events[3], "stall 1");
    // The stall kept the other connection served meanwhile.
    other.write(frameOf(kPing));
    ASSERT_TRUE(harness.waitForEvents(5));
    EXPECT_EQ(harness.events[4], "message 2 ping");
}

TEST_F(HubSocketServerTest, PeerOfAnotherUserIsDroppedWithoutAnId) {
    if (!testkit::runningAsRoot()) {
        GTEST_SKIP() << "needs root to run a peer as another user (setpriv)";
    }
    auto server = makeServer(socketPath);
    ASSERT_TRUE(server->start().ok());
    // Open the way for the other user, so the only thing that stops it is the peer check.
    fs::permissions(folder.path, fs::perms(0755));
    fs::permissions(folder.path / "veska", fs::perms(0755));
    fs::permissions(socketPath, fs::perms(0777));
    // Closed at once: the first write or the read sees the end (or a reset, or a broken pipe).
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "s.settimeout(5)\n"
        "try:\n"
        "    s.sendall(b'\\x1f\\x00\\x00\\x00{\"n\":1,\"proto\":1,\"type\":\"ping\"}')\n"
        "    print('CLOSED' if s.recv(10)==b'' else 'OPEN')\n"
        "except (BrokenPipeError, ConnectionResetError):\n"
        "    print('CLOSED')\n";
    BackgroundProgram peer(testkit::asNobody({"/usr/bin/python3", "-c", script, socketPath}), {});
    ASSERT_TRUE(harness.pumpUntil([&] { return peer.poll(); }));
    EXPECT_NE(peer.output().find("CLOSED"), std::string::npos) << peer.output();
    EXPECT_TRUE(harness.events.empty());

    TestSocket own = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(harness.waitForEvents(1));
    EXPECT_EQ(harness.events[0], "connect 1");
}

// ---- Two instances on one path, the other one in a process of its own ----

// The other instance: this test program run again with VESKA_HUB_HOLDER_PATH set. It starts a server on that
// path, says "HOLDER started" (or "HOLDER failed"), serves until its standard input ends, stops and says
// "HOLDER stopped".
TEST(HubSocketServerHolderChildProcess, ServesUntilInputEnds) {
    const char* path = std::getenv("VESKA_HUB_HOLDER_PATH");
    if (path == nullptr) {
        GTEST_SKIP() << "runs only as the second instance of the two-instance test";
    }
    HubServerHarness harness;
    HubSocketServer server(path, harness.io(), harness.mainExecutor());
    server.setCallbacks(harness.recorder());
    auto started = server.start();
    std::printf("HOLDER %s\n", started.ok() ? "started" : "failed");
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    server.stop();
    std::printf("HOLDER stopped\n");
    std::fflush(stdout);
}

TEST_F(HubSocketServerTest, NeitherInstanceTakesOrRemovesTheOthersSocket) {
    BackgroundProgram first({"/proc/self/exe", "--gtest_filter=HubSocketServerHolderChildProcess.*"},
                            {"VESKA_HUB_HOLDER_PATH=" + socketPath});
    ASSERT_TRUE(harness.pumpUntil([&] {
        first.poll();
        return first.output().find("HOLDER started") != std::string::npos;
    })) << first.output();

    // The second instance finds a live server there: it does not start, and giving up leaves the socket.
    auto second = makeServer(socketPath);
    auto result = second->start();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("another running instance"), std::string::npos) << result.error();
    second->stop();
    ASSERT_TRUE(fs::is_socket(socketPath));
    EXPECT_TRUE(TestSocket::unixSocket(socketPath).connected());

    // Once the path is free (the first's file removed by hand), the second starts; the first stopping later
    // leaves the second's socket where it is.
    fs::remove(socketPath);
    ASSERT_TRUE(second->start().ok());
    first.closeInput();
    ASSERT_TRUE(harness.pumpUntil([&] { return first.poll(); })) << first.output();
    EXPECT_NE(first.output().find("HOLDER stopped"), std::string::npos) << first.output();
    EXPECT_TRUE(fs::is_socket(socketPath));
    TestSocket client = TestSocket::unixSocket(socketPath);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(harness.waitForEvents(1));
}

}  // namespace hub_socket_server_test
}  // namespace veska
