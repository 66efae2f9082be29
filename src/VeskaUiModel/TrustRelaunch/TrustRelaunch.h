#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska {

// When the application restarts itself once after a trust permission (accessibility, or posting key events)
// was granted while it ran: the key listener and the text insertion only see new trust in a fresh process.
// Pure rules; the shell samples the trust, runs the timer and starts the helper.
struct TrustRelaunch {
    static constexpr std::string_view argument = "--after-trust-relaunch";
    static constexpr double pollSeconds = 2.0;

    struct Trust {
        bool accessibility = false;
        bool postEvent = false;
        friend bool operator==(const Trust&, const Trust&) = default;
    };

    // Watch for new trust unless the process is the relaunched one or already held both at launch.
    static bool arms(Trust atLaunch, bool isRelaunchedProcess);

    // A permission is held now that was not at launch; losing one grants nothing.
    static bool granted(Trust atLaunch, Trust now);

    // Everything the relaunch decision reads, named, so that no two flags can be swapped at a call site.
    struct Situation {
        Trust atLaunch;
        Trust now;
        bool isRelaunchedProcess = false;
        bool alreadyScheduled = false;
        bool takeIdle = false;  // the take is idle, done or failed
        bool bubbleHidden = false;
    };
    static bool shouldRelaunch(const Situation& situation);

    // One shell line for `/bin/sh -c LINE BUNDLE-PATH`: waits in 0.2 s steps until the process `pid` is gone,
    // then reopens the bundle ($0, quoted by the shell, never pasted into the line) with the relaunch flag.
    static std::string helperScript(std::int32_t pid);
};

}  // namespace veska
