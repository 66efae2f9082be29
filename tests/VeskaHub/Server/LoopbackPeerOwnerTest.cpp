// Whose process holds the other end of a loopback TCP connection, by each way the kernel tells it.
#include "VeskaHub/Server/LoopbackPeerOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport/HubServerHarness.h"

namespace veska {
namespace loopback_peer_owner_test {

using testkit::BackgroundProgram;

// The address keeps port 0 when bound, so the kernel picks a free port, and getsockname reads it
// back for clients. The object owns the listening socket; a socket from acceptOne belongs to the
// caller.
class Listener {
public:
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int acceptOne() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

    int fd = -1;
    std::uint16_t port = 0;
};

// An empty source calls loopbackPeerOwner without naming a way; the other two rows pin one lookup
// each, so a failure names the way that broke.
const std::vector<std::pair<std::string, std::optional<PeerOwnerSource>>> kSources{
    {"either", std::nullopt},
    {"socket diagnostics", PeerOwnerSource::socketDiagnostics},
    {"proc table", PeerOwnerSource::procTable},
};

std::optional<uid_t> ownerBy(int fd, const std::optional<PeerOwnerSource>& source) {
    return source ? loopbackPeerOwner(fd, *source) : loopbackPeerOwner(fd);
}

TEST(LoopbackPeerOwner, FindsTheUserOfTheConnectingProcess) {
    Listener listener;
    // The connect finishes against the listen backlog, so one thread can connect first and accept
    // afterwards without blocking itself.
    testkit::TestSocket own = testkit::TestSocket::loopback(listener.port);
    const int accepted = listener.acceptOne();
    ASSERT_GE(accepted, 0);
    for (const auto& [name, source] : kSources) {
        EXPECT_EQ(ownerBy(accepted, source), std::optional<uid_t>(::getuid())) << name;
    }
    ::close(accepted);

    // The checks above need no privilege, so they run for every user before the rest is skipped.
    if (!testkit::runningAsRoot()) {
        GTEST_SKIP() << "needs root to connect as another user (setpriv)";
    }
    // The read on standard input blocks until the pipe closes, which keeps the foreign process and
    // its connection alive while its owner is looked up.
    const std::string script =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "sys.stdin.read()\n";
    BackgroundProgram peer(testkit::asNobody({"/usr/bin/python3", "-c", script, std::to_string(listener.port)}), {});
    const int foreign = listener.acceptOne();
    ASSERT_GE(foreign, 0);
    for (const auto& [name, source] : kSources) {
        EXPECT_EQ(ownerBy(foreign, source), std::optional<uid_t>(::getpwnam("nobody")->pw_uid)) << name;
    }
    ::close(foreign);
}

// A peer that connected, wrote and closed before it was accepted leaves a socket no process holds; the kernel
// reports uid 0 for it, which must prove nothing (running as root, it would pass for this process's user).
TEST(LoopbackPeerOwner, PeerClosedBeforeAcceptHasNoProvableOwner) {
    Listener listener;
    {
        testkit::TestSocket gone = testkit::TestSocket::loopback(listener.port);
        // A successful connect means the connection reached the backlog; otherwise the accept
        // below would block with nothing to take.
        ASSERT_TRUE(gone.connected());
        gone.write("GET / HTTP/1.1\r\n\r\n");
        gone.close();
    }
    const int accepted = listener.acceptOne();
    ASSERT_GE(accepted, 0);
    for (const auto& [name, source] : kSources) {
        EXPECT_EQ(ownerBy(accepted, source), std::nullopt) << name;
    }
    ::close(accepted);
}

}  // namespace loopback_peer_owner_test
}  // namespace veska
