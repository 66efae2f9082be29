/*
 * Determines which user owns the other end of a connected IPv4 TCP socket, for peers on the same
 * machine. The socket's two addresses are read first and then used, with their roles swapped, to
 * find the peer's own socket, either by a netlink query to the kernel or by scanning
 * /proc/net/tcp. Both lookups write the uid only when they return found. One overload turns to the
 * table only when netlink gives no usable answer; the other uses just the source it is told.
 */
#include "VeskaHub/Server/LoopbackPeerOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace veska {

namespace loopback_peer_owner_detail {

// Both addresses stay in network byte order, the form the netlink request takes.
struct Ends {
    sockaddr_in local{};
    sockaddr_in peer{};
};

bool readEnds(int fd, Ends& ends) {
    socklen_t localLength = sizeof ends.local;
    socklen_t peerLength = sizeof ends.peer;
    // An IPv6 socket fails the family test, since the lookups handle IPv4 addresses only.
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &localLength) == 0 &&
           ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &peerLength) == 0 &&
           ends.local.sin_family == AF_INET && ends.peer.sin_family == AF_INET;
}

// The difference matters to the caller: unavailable means nobody answered and another source may
// be tried, while notFound is an answer and final.
enum class Lookup { found, notFound, unavailable };

// The owner's uid from the kernel's answer; notFound when it answered with an error (no such socket) or the
// socket belongs to no process any more (inode 0: closed by its owner, lingering in FIN_WAIT or TIME_WAIT),
// for which the kernel reports uid 0 whoever had it.
Lookup parseReply(std::string_view reply, uid_t& owner) {
    constexpr std::size_t headerSize = NLMSG_ALIGN(sizeof(nlmsghdr));
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= reply.size()) {
        nlmsghdr header{};
        // Copied out because the byte buffer promises no alignment for these structures.
        std::memcpy(&header, reply.data() + offset, sizeof header);
        // A length of 0 would leave offset standing still, and one past the end would lead to
        // reads outside the reply.
        if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > reply.size()) {
            break;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= headerSize + sizeof(inet_diag_msg)) {
            inet_diag_msg diagnostics{};
            std::memcpy(&diagnostics, reply.data() + offset + headerSize, sizeof diagnostics);
            if (diagnostics.idiag_inode == 0) {
                return Lookup::notFound;
            }
            owner = diagnostics.idiag_uid;
            return Lookup::found;
        }
        // Messages start on 4-byte boundaries: a length of 18 moves offset by 20.
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return Lookup::notFound;
}

// The peer's socket is the one whose source is our peer address and whose destination is our own address.
Lookup askSocketDiagnostics(const Ends& ends, uid_t& owner) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return Lookup::unavailable;
    }
    // Bounds the receive to one second; a timeout leaves the result unavailable.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    // For a client at port 40000 connected to our port 5000, the source is 40000 and the
    // destination 5000. Unswapped, the query would describe our own accepted socket, whose uid
    // says nothing about the peer.
    request.body.id.idiag_sport = ends.peer.sin_port;
    request.body.id.idiag_dport = ends.local.sin_port;
    request.body.id.idiag_src[0] = ends.peer.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = ends.local.sin_addr.s_addr;
    // No cookie is known, so the kernel matches on addresses and ports alone.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Lookup result = Lookup::unavailable;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        std::array<char, 8192> reply{};
        const ssize_t count = ::recv(fd, reply.data(), reply.size(), 0);
        if (count > 0) {
            result = parseReply(std::string_view(reply.data(), static_cast<std::size_t>(count)), owner);
        }
    }
    ::close(fd);
    return result;
}

std::string procAddress(const sockaddr_in& address) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text.data();
}

// /proc/net/tcp lines: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode …", addresses as the
// kernel's raw 32-bit value and the port, both in hexadecimal. An inode of 0 is a socket no process holds,
// whose uid proves nothing (see parseReply).
Lookup readProcTable(const Ends& ends, uid_t& owner) {
    std::ifstream table("/proc/net/tcp");
    if (!table) {
        return Lookup::unavailable;
    }
    // The wanted row is the peer's, whose local address is our remote one.
    const std::string local = procAddress(ends.peer);
    const std::string remote = procAddress(ends.local);
    std::string line;
    // The first line holds column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, ownLocal, ownRemote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> ownLocal >> ownRemote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode)) {
            continue;
        }
        if (ownLocal == local && ownRemote == remote) {
            if (inode == "0") {
                return Lookup::notFound;
            }
            unsigned long value = 0;
            const auto parsed = std::from_chars(uid.data(), uid.data() + uid.size(), value);
            if (parsed.ec != std::errc()) {
                return Lookup::notFound;
            }
            owner = static_cast<uid_t>(value);
            return Lookup::found;
        }
    }
    return Lookup::notFound;
}

}  // namespace loopback_peer_owner_detail

std::optional<uid_t> loopbackPeerOwner(int connectedFd) {
    using namespace loopback_peer_owner_detail;
    Ends ends;
    if (!readEnds(connectedFd, ends)) {
        return std::nullopt;
    }
    // Zero is root's uid, so owner may be returned only after found.
    uid_t owner = 0;
    Lookup lookup = askSocketDiagnostics(ends, owner);
    if (lookup == Lookup::unavailable) {
        lookup = readProcTable(ends, owner);
    }
    if (lookup != Lookup::found) {
        return std::nullopt;
    }
    return owner;
}

std::optional<uid_t> loopbackPeerOwner(int connectedFd, PeerOwnerSource source) {
    using namespace loopback_peer_owner_detail;
    Ends ends;
    if (!readEnds(connectedFd, ends)) {
        return std::nullopt;
    }
    uid_t owner = 0;
    // No fallback here: an unavailable source gives nullopt.
    const Lookup lookup = source == PeerOwnerSource::socketDiagnostics ? askSocketDiagnostics(ends, owner)
                                                                       : readProcTable(ends, owner);
    if (lookup != Lookup::found) {
        return std::nullopt;
    }
    return owner;
}

}  // namespace veska
