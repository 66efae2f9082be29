#include "HostRelay.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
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

}  // namespace host_relay_test
}  // namespace veska::native_host
