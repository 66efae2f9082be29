#include "VeskaCore/Controller/RetentionRule.h"

namespace veska {

RetentionRule::Action RetentionRule::actionFor(Event event, RetentionPolicy policy) {
    const bool untilText = policy == RetentionPolicy::untilText;
    switch (event) {
        case Event::takeWaiting:
            return Action::saveWaiting;
        case Event::textArrived:
            return untilText ? Action::deleteAudio : Action::saveWithText;
        case Event::takeFailed:
        case Event::takeCancelled:
        case Event::takeReplaced:
            // Audio the user keeps stays on disk; otherwise a take without text keeps nothing.
            return untilText ? Action::deleteAudio : Action::keep;
        case Event::takeDiscarded:
            return Action::deleteAudio;
        case Event::takeHeldForRetry:
            // Its card tells the user the recording is saved, whatever the policy: quitting now must not lose
            // it. The shortest policy deletes it again once the text arrives or the take is given up.
            return Action::saveWaiting;
    }
    return Action::keep;
}

}  // namespace veska
