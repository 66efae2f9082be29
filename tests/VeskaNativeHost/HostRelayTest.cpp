#include "HostRelay.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veska::native_host {
namespace host_relay_test {

// Scripted system calls: reads hand out the queued chunks (then the end or a failure), writes take at most
// `writeLimit` bytes each and fail once `writeBudget` calls are spent.
struct Script {
    std::deque<std::string> reads;
    ssize_t readEnd = 0;
    std::size_t writeLimit = SIZE_MAX;
    int writeBudget = 1 << 30;
    ssize_t writeFailure = -1;
    std::string written;
    std::vector<std::size_t> writeSizes;
    std::vector<std::size_t> readSizes;
};
Script script;

ssize_t scriptedRead(int, void* buffer, std::size_t count) {
    script.readSizes.push_back(count);
    if (script.reads.empty()) {
        return script.readEnd;
    }
    std::string chunk = std::move(script.reads.front());
    script.reads.pop_front();
    EXPECT_LE(chunk.size(), count);
    std::memcpy(buffer, chunk.data(), chunk.size());
    return static_cast<ssize_t>(chunk.size());
}

ssize_t scriptedWrite(int, const void* buffer, std::size_t count) {
    if (script.writeBudget-- <= 0) {
        return script.writeFailure;
    }
    const std::size_t taken = std::min(count, script.writeLimit);
    script.written.append(static_cast<const char*>(buffer), taken);
    script.writeSizes.push_back(taken);
    return static_cast<ssize_t>(taken);
}

const RelayCalls kScripted{scriptedRead, scriptedWrite};

class HostRelayTest : public ::testing::Test {
protected:
    void SetUp() override { script = Script{}; }
};

// Each read is written out whole before the next read, however the writes cut it; the reads ask for the full
// buffer.
TEST_F(HostRelayTest, ShortWritesAreContinuedUntilEveryByteIsOut) {
    std::string big(40000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    for (std::size_t at = 0; at < big.size(); at += kBufferSize) {
        script.reads.push_back(big.substr(at, kBufferSize));
    }
    script.reads.push_back("tail");
    script.writeLimit = 1000;
    std::vector<char> buffer(kBufferSize);
    copyUntilEnd(0, 1, buffer, kScripted);
    EXPECT_EQ(script.written, big + "tail");
    EXPECT_EQ(script.writeSizes.front(), 1000U);
    EXPECT_EQ(script.readSizes, std::vector<std::size_t>(5, kBufferSize)) << "3 chunks, the tail, the end";
}

// The copy ends at the end of input, at any failed read, and at the first write that fails or takes nothing;
// after a failed write nothing more is read, and its bytes are not retried.
TEST_F(HostRelayTest, TheCopyEndsAtTheFirstEndOrFailureOfEitherSide) {
    struct Case {
        const char* name;
        ssize_t readEnd;
        int writeBudget;
        ssize_t writeFailure;
        std::string written;
        std::size_t reads;
    };
    const Case cases[] = {
        {"end of input", 0, 100, -1, "abcdef", 3},
        {"read fails", -1, 100, -1, "abcdef", 3},
        {"write fails", 0, 1, -1, "abc", 2},
        {"write takes nothing", 0, 1, 0, "abc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script{};
        script.reads = {"abc", "def"};
        script.readEnd = c.readEnd;
        script.writeBudget = c.writeBudget;
        script.writeFailure = c.writeFailure;
        std::vector<char> buffer(kBufferSize);
        copyUntilEnd(0, 1, buffer, kScripted);
        EXPECT_EQ(script.written, c.written);
        EXPECT_EQ(script.readSizes.size(), c.reads);
    }
    script = Script{};
    script.writeLimit = 2;
    EXPECT_TRUE(writeAll(1, "12345", 5, kScripted));
    EXPECT_EQ(script.writeSizes, (std::vector<std::size_t>{2, 2, 1}));
}

// A socket path of 103 bytes is connected to; 104 bytes are refused before any socket is made.
TEST_F(HostRelayTest, SocketPathsUpTo103BytesAreConnected) {
    std::string folder = (std::filesystem::temp_directory_path() / "veska-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    for (const std::size_t length : {std::size_t{103}, std::size_t{104}}) {
        SCOPED_TRACE(length);
        std::string path = folder + "/";
        path += std::string(length - path.size(), 's');
        ASSERT_EQ(path.size(), length);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listener, 1), 0);
        const int connected = connectToHub(path);
        EXPECT_EQ(connected >= 0, length == 103);
        if (connected >= 0) {
            ::close(connected);
        }
        ::close(listener);
        ::unlink(path.c_str());
    }
    EXPECT_EQ(connectToHub(folder + "/nobody-listens"), -1);
    EXPECT_EQ(connectToHub(""), -1);
    std::filesystem::remove_all(folder);
}

// A listening Unix socket at `path`, made by this process or, with `asUser`, by a child process switched to
// that user; it listens until the object goes.
class ForeignListener {
public:
    ForeignListener(const std::string& path, std::optional<uid_t> asUser) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (asUser && (::setgid(*asUser) != 0 || ::setuid(*asUser) != 0)) {
                ::_exit(2);
            }
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.data(), path.size());
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                ::listen(listener, 4) != 0) {
                ::_exit(3);
            }
            const char byte = 'r';
            (void)!::write(ready[1], &byte, 1);
            char ignored;
            (void)!::read(release_[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 0;
        listening_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener() {
        ::close(release_[1]);
        if (child_ > 0) {
            ::waitpid(child_, nullptr, 0);
        }
    }
    bool listening() const { return listening_; }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool listening_ = false;
};

// Only a hub of this user is connected to: the socket file must be this user's own socket, not a link to one,
// and the process listening on it must run as this user. Each case fails only one of the two checks.
TEST_F(HostRelayTest, SocketsOfAnotherUserAreNotConnected) {
    std::string folder = (std::filesystem::temp_directory_path() / "veska-owner-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ::chmod(folder.c_str(), 01777);  // the other user makes its socket here too
    const std::string path = folder + "/hub.sock";
    {
        ForeignListener own(path, std::nullopt);
        ASSERT_TRUE(own.listening());
        const int connected = connectToHub(path);
        EXPECT_GE(connected, 0) << "this user's own hub";
        ::close(connected);
        // A link to this user's own hub is still no socket file at the path.
        const std::string link = folder + "/link.sock";
        std::filesystem::create_symlink(path, link);
        EXPECT_EQ(connectToHub(link), -1) << "symbolic link";
    }
    ::unlink(path.c_str());

    if (::getuid() != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "needs root to make sockets of another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    {
        // This user's listener, but the file handed to another owner.
        ForeignListener own(path, std::nullopt);
        ASSERT_TRUE(own.listening());
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_EQ(connectToHub(path), -1) << "file of another owner";
    }
    ::unlink(path.c_str());
    {
        // Another user's listener behind a file that was made to look like ours.
        ForeignListener foreign(path, nobody->pw_uid);
        ASSERT_TRUE(foreign.listening());
        ASSERT_EQ(::chown(path.c_str(), ::getuid(), ::getgid()), 0);
        EXPECT_EQ(connectToHub(path), -1) << "listener of another user";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace host_relay_test
}  // namespace veska::native_host
