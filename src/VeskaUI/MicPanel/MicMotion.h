#pragma once

#include <cstdint>

namespace veska {

// The on-screen microphone's two motions as values of the time since their look began: the recording pulse (a
// ring that leaves the disc's outline, growing and fading over 1.6 s, again and again) and the finishing spinner
// (one clockwise turn every 0.9 s). The view samples them at most once a frame interval, so a frame only moves
// and fades pictures drawn once, and no more than 30 frames a second are drawn. Pure; any thread.
struct MicMotion {
    // 34 ms, not 33: a timer at 33 ms would draw 30.3 frames a second.
    static constexpr int frameIntervalMs = 34;
    // The pulse is slower than the spinner: at its fastest its edge moves under 10 pixels a second and its opacity
    // 0.6 a second, so at 20 frames a second each frame moves it under half a pixel and fades it under 3 %, as
    // smooth as 30 would look. It runs through the whole take, where each frame wakes the GUI thread and draws the
    // window again: a third fewer of them is a third less of that work.
    static constexpr int pulseFrameIntervalMs = 50;
    static constexpr std::uint64_t pulsePeriodMs = 1600;
    static constexpr double pulseEndScale = 1.32;
    static constexpr double pulseStartOpacity = 0.55;
    static constexpr std::uint64_t spinPeriodMs = 900;

    struct Pulse {
        double scale = 1;
        double opacity = pulseStartOpacity;
    };

    // Scale 1 → 1.32 and opacity 0.55 → 0 along the ease-in-out curve (0.42, 0, 0.58, 1), from the start of each
    // period.
    static Pulse pulseAt(std::uint64_t elapsedMs);
    // Degrees clockwise, [0, 360).
    static double spinnerAngleAt(std::uint64_t elapsedMs);
};

}  // namespace veska
