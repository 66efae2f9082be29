/*
 * Builds the fade timings for inserted, pasted and unconfirmed text and computes from them how
 * opaque the bubble is at a given time. opacity() and isOver() both measure from startMs, and
 * mouseExited() moves startMs, so leaving the bubble gives it the full solid time again.
 */
#include "VeskaUiModel/Bubble/InsertFade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VeskaCore/Support/Saturating.h"

namespace veska {

InsertFade InsertFade::inserted(std::uint64_t startMs, bool hasUncertain, bool hovered) {
    return InsertFade{startMs, hasUncertain ? uncertainTotalMs : plainTotalMs, holdMs, hovered};
}

InsertFade InsertFade::pasted(std::uint64_t startMs) { return InsertFade{startMs, pastedTotalMs, holdMs, false}; }

InsertFade InsertFade::unconfirmed(std::uint64_t startMs) {
    return InsertFade{startMs, unconfirmedTotalMs, unconfirmedHoldMs, false};
}

std::uint64_t InsertFade::endMs() const { return saturating::add(startMs, totalMs); }

double InsertFade::opacity(std::uint64_t nowMs) const {
    if (hovered) {
        return 1.0;
    }
    const std::uint64_t elapsed = nowMs > startMs ? nowMs - startMs : 0;
    if (elapsed <= solidMs) {
        return 1.0;
    }
    if (elapsed >= totalMs) {
        return 0.0;
    }
    if (elapsed < saturating::add(solidMs, dropMs)) {
        // With solidMs 500 and dropMs 800, an elapsed time of 900 gives progress 0.5, cosine 0 and
        // opacity 0.75. The half cosine ends at 0.5, where the straight line below takes over
        // without a jump.
        const double progress = static_cast<double>(elapsed - solidMs) / static_cast<double>(dropMs);
        return 1.0 - (1.0 - std::cos(std::numbers::pi * progress)) * 0.5 * halfOpacity;
    }
    // Here solidMs + dropMs <= elapsed < totalMs, so the divisor is positive.
    const double ratio = static_cast<double>(elapsed - solidMs - dropMs) /
                         static_cast<double>(totalMs - solidMs - dropMs);
    return std::clamp((1.0 - ratio) * halfOpacity, 0.0, halfOpacity);
}

void InsertFade::mouseEntered() { hovered = true; }

void InsertFade::mouseExited(std::uint64_t nowMs) {
    // Without this check a stray exit would restart a fade that is already running.
    if (hovered) {
        startMs = nowMs;
        hovered = false;
    }
}

bool InsertFade::isOver(std::uint64_t nowMs) const { return !hovered && nowMs >= endMs(); }

}  // namespace veska
