#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veska {

// The bubble's header texts and the microphone's timer text, as pure functions of what the take coordinator
// knows about the take when it asks. The coordinator measures the times (on its injected clock); nothing here
// reads a clock. Safe from any thread; nothing throws.
struct BubbleHeader {
    struct Facts {
        // Milliseconds since capture of the live take started; none while no live take captures.
        std::optional<std::uint64_t> liveElapsedMs;
        // How long the last capture ran, from its start to its stop (0 before one ends).
        std::uint64_t captureDurationMs = 0;
        bool capReached = false;
        // Whether the bubble shows a final (as it came, copied or inserted).
        bool showsFinal = false;
        // The latency measured for the last final: from the stop to its arrival.
        std::optional<std::uint64_t> finalLatencyMs;
        // The take's language as the service identified it.
        std::optional<std::string> language;
    };

    struct Texts {
        std::string left;
        std::string right;
        friend bool operator==(const Texts&, const Texts&) = default;
    };

    // The running timer: the cap's text once the ten-minute cap is reached, the elapsed time while a live take
    // captures, else none (the microphone then shows no timer).
    static std::optional<std::string> timerText(const Facts& facts);

    // Left: the running timer, or the last capture's duration, then the language, joined by " · ". Right: the
    // final's latency, only while no timer runs and the bubble shows a final; kept until the next final, so
    // neither the next take's start nor a dictation log that keeps nothing takes it away.
    static Texts texts(const Facts& facts);
};

}  // namespace veska
