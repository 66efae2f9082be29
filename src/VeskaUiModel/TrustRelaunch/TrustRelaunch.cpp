/*
 * Compares the trust held at launch with the trust held now, and refuses in a process that is
 * itself a relaunched one, so restarts cannot follow each other in a chain.
 */
#include "VeskaUiModel/TrustRelaunch/TrustRelaunch.h"

namespace veska {

bool TrustRelaunch::arms(Trust atLaunch, bool isRelaunchedProcess) {
    return !isRelaunchedProcess && !(atLaunch.accessibility && atLaunch.postEvent);
}

bool TrustRelaunch::granted(Trust atLaunch, Trust now) {
    return (now.accessibility && !atLaunch.accessibility) || (now.postEvent && !atLaunch.postEvent);
}

bool TrustRelaunch::shouldRelaunch(const Situation& situation) {
    return !situation.isRelaunchedProcess && !situation.alreadyScheduled && situation.takeIdle &&
           situation.bubbleHidden && granted(situation.atLaunch, situation.now);
}

std::string TrustRelaunch::helperScript(std::int32_t pid) {
    // Signal 0 delivers nothing and only tests whether the pid can be signalled.
    return "while kill -0 " + std::to_string(pid) +
           " 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$0\" --args " + std::string(argument);
}

}  // namespace veska
