// veska-native-host: started by the browser for the Veska extension; relays its native-messaging stream to the
// application's hub socket and back. See HostRelay.h for the contract.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <map>
#include <string>
#include <thread>

#include "HostRelay.h"
#include "VeskaHub/Server/HubSocketPath.h"

extern char** environ;

namespace {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

std::array<char, veska::native_host::kBufferSize> upstreamBuffer;
std::array<char, veska::native_host::kBufferSize> downstreamBuffer;

}  // namespace

int main() {
    using namespace veska::native_host;
    // A peer that went away shows up as a failed write, which ends the relay like an orderly end.
    ::signal(SIGPIPE, SIG_IGN);

    // The same path rule as the application's hub socket server.
    const int hub = connectToHub(veska::defaultHubSocketPath(processEnvironment()));
    if (hub < 0) {
        return kExitNoHub;
    }
    const RelayCalls calls = RelayCalls::system();
    // Either direction ending ends the process at once; _exit because the other thread is still copying and
    // nothing is buffered outside the system calls.
    std::thread upstream([hub, calls] {
        copyUntilEnd(STDIN_FILENO, hub, upstreamBuffer, calls);
        ::_exit(kExitRelayEnded);
    });
    upstream.detach();
    copyUntilEnd(hub, STDOUT_FILENO, downstreamBuffer, calls);
    ::_exit(kExitRelayEnded);
}
