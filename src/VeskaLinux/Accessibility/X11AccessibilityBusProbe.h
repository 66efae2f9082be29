#pragma once

#include <optional>
#include <string>

namespace veska {

// Whether this process can reach the session's accessibility bus, looked for where libatspi looks: the address in
// AT_SPI_BUS_ADDRESS when it is set (then nowhere else), otherwise the root window's AT_SPI_BUS property on an X
// display (not under Wayland), otherwise the answer of `org.a11y.Bus` on the session bus (which may start the bus
// launcher, as libatspi's own question would). The bus counts as reachable when a D-Bus daemon at that address
// answers a greeting. libatspi ends the process (g_error) when it is used without a bus, so this is asked before
// libatspi is touched at all, over private libdbus connections that wait a bounded time and are closed after.
//
// Thread: any; blocks for at most kAddressTimeoutMs plus kGreetingTimeoutMs (local socket connects aside). Never
// throws. A bus that goes away after the answer is not caught.
struct X11AccessibilityBusProbe {
    static constexpr int kAddressTimeoutMs = 3000;
    static constexpr int kGreetingTimeoutMs = 1000;

    // Why the accessibility bus cannot be reached, for the log; nothing when a bus answers.
    static std::optional<std::string> unreachableReason();
    // Why no D-Bus daemon at `address` answers a greeting within `timeoutMs`; nothing when one does.
    static std::optional<std::string> unansweredReason(const std::string& address, int timeoutMs);
};

}  // namespace veska
