#pragma once

#include <cstdint>

namespace veska {

// The timing of the bubble's fade after its text went into another application: solid for a while, an eased
// drop to half opacity, then a straight line to transparent. Hovering holds it solid; leaving restarts it
// from the moment of leaving. Times are the bubble's monotonic milliseconds, passed in; the value reads no
// clock. A plain value, carried inside the bubble's inserted state.
struct InsertFade {
    static constexpr std::uint64_t holdMs = 500;
    static constexpr std::uint64_t dropMs = 800;
    static constexpr double halfOpacity = 0.5;
    static constexpr std::uint64_t plainTotalMs = 5000;
    static constexpr std::uint64_t uncertainTotalMs = 10000;
    static constexpr std::uint64_t pastedTotalMs = 7000;
    static constexpr std::uint64_t unconfirmedHoldMs = 4000;
    static constexpr std::uint64_t unconfirmedTotalMs = 10500;

    std::uint64_t startMs = 0;
    std::uint64_t totalMs = plainTotalMs;
    std::uint64_t solidMs = holdMs;
    bool hovered = false;

    // After a verified insertion; text with uncertain words stays twice as long so they can be checked.
    static InsertFade inserted(std::uint64_t startMs, bool hasUncertain, bool hovered = false);
    static InsertFade pasted(std::uint64_t startMs);
    static InsertFade unconfirmed(std::uint64_t startMs);

    // Saturates at the top of the range instead of wrapping.
    std::uint64_t endMs() const;

    // From 1 (solid) to 0 (gone). A time before startMs counts as startMs.
    double opacity(std::uint64_t nowMs) const;

    void mouseEntered();
    // Restarts the fade at nowMs when the pointer was on the bubble; otherwise nothing changes.
    void mouseExited(std::uint64_t nowMs);

    bool isOver(std::uint64_t nowMs) const;

    friend bool operator==(const InsertFade&, const InsertFade&) = default;
};

}  // namespace veska
