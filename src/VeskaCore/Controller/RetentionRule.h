#pragma once

#include <cstdint>

#include "VeskaCore/Retention/RetentionPolicy.h"

namespace veska {

// What happens to a take's recording at each turn of the take, under the user's retention policy. Pure; the
// controller's RecordingRetention carries the action out.
struct RetentionRule {
    enum class Event : std::uint8_t {
        takeWaiting,       // the take entered waiting: its audio must survive a restart
        textArrived,       // the final text came
        takeFailed,        // a failure the user cannot retry
        takeCancelled,     // the user cancelled
        takeDiscarded,     // the user discarded the take
        takeReplaced,      // a new take started while this one's recording was saved as waiting
        takeHeldForRetry,  // a card says the recording is saved: a failure the user may retry, or a retry
                           // after the stop
    };
    enum class Action : std::uint8_t {
        keep,          // nothing changes
        saveWaiting,   // save the samples, marked waiting
        saveWithText,  // save the samples, marked with the time the text arrived
        deleteAudio,   // delete the saved files and forget the samples in memory
    };

    static Action actionFor(Event event, RetentionPolicy policy);
};

}  // namespace veska
