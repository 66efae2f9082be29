/*
 * Turns one set of take facts into the bubble's header strings: texts() asks timerText() first,
 * and only when that returns nothing does it use the last capture's duration and consider the
 * final's latency.
 */
#include "VeskaApp/Coordinator/BubbleHeader.h"

#include <chrono>
#include <utility>
#include <vector>

#include "VeskaCore/Support/Uuid.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"
#include "VeskaUiModel/MicControl/MicControl.h"

namespace veska {

std::optional<std::string> BubbleHeader::timerText(const Facts& facts) {
    // Tested before the elapsed time, so the cap's text wins when both are set.
    if (facts.capReached) {
        return MicControl::timerText(0, true);
    }
    if (facts.liveElapsedMs) {
        return MicControl::timerText(*facts.liveElapsedMs, false);
    }
    return std::nullopt;
}

BubbleHeader::Texts BubbleHeader::texts(const Facts& facts) {
    std::vector<std::string> parts;
    Texts out;
    if (auto timer = timerText(facts)) {
        parts.push_back(std::move(*timer));
    } else {
        // capReached is false here, since a reached cap would have given a running timer above.
        parts.push_back(MicControl::timerText(facts.captureDurationMs, facts.capReached));
        if (facts.showsFinal) {
            // The log's own latency text, from an entry that holds nothing else.
            const DictationEntry latencyOnly(Uuid::makeRandom(), "", std::chrono::system_clock::time_point{},
                                             std::nullopt, facts.finalLatencyMs);
            out.right = latencyOnly.rightMeta();
        }
    }
    if (facts.language) {
        parts.push_back(*facts.language);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // One part was pushed above in either branch, so the language always follows a separator:
        // parts {T, "en"} give "T · en".
        out.left += (i ? " \xC2\xB7 " : "") + parts[i];
    }
    return out;
}

}  // namespace veska
