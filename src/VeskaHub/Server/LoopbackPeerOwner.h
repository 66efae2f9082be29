#pragma once

#include <sys/types.h>

#include <optional>

namespace veska {

// The user that owns the other end of an accepted IPv4 TCP connection on this host: the kernel's socket
// diagnostics are asked for the peer's socket (by its four-tuple), and /proc/net/tcp read when they cannot be
// reached. Nothing when the peer socket is not found (a remote peer, or one already gone) or no process holds it
// any more (a peer that wrote and closed before it was accepted: the kernel reports uid 0 for such a socket,
// which must not pass for root). Blocking for at most about a second; any thread.
std::optional<uid_t> loopbackPeerOwner(int connectedFd);

// One way of finding it alone (both are exercised by the tests; the server uses the one above).
enum class PeerOwnerSource { socketDiagnostics, procTable };
std::optional<uid_t> loopbackPeerOwner(int connectedFd, PeerOwnerSource source);

}  // namespace veska
