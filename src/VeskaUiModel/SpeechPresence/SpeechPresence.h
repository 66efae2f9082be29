#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"

namespace veska {

// A level meter that tells whether a take held anything like speech, so that text the service made up from room
// noise is not inserted. The audio (16 kHz mono) is cut into 20 ms windows counted from the first sample fed in;
// each window's level is measured in dBFS, the take's noise floor is the quietest tenth of the windows, and a
// window is voiced when it is loud in absolute terms or stands well above that floor.
//
// A plain value (copies are independent); no I/O, never fails. Not thread-safe: one owner feeds and reads it.
class SpeechPresence {
public:
    static constexpr int windowSamples = static_cast<int>(AudioFrame::sampleRate) / 50;  // 20 ms
    static constexpr float aboveFloorDb = 12.0F;
    static constexpr float absoluteFloorDb = -55.0F;
    static constexpr float floorPercentile = 0.1F;
    static constexpr float loudDb = -30.0F;
    static constexpr int minVoicedWindows = 8;
    static constexpr float minimumDb = -100.0F;

    SpeechPresence() = default;

    // Turns every complete window into a level; the remainder (fewer than windowSamples) waits for the next call.
    void add(std::span<const std::int16_t> samples);

    std::size_t windows() const { return levels_.size(); }
    // None while no window was measured.
    std::optional<float> noiseFloorDb() const;
    std::optional<float> peakDb() const;
    int voicedWindows() const;
    // True when no window was measured at all (too short to judge is not judged silent), otherwise when at least
    // minVoicedWindows windows were voiced.
    bool heardSpeech() const;
    // "voiced=V/W floor=FdB peak=PdB", levels rounded to whole decibels ("?" while nothing was measured).
    std::string summary() const;

    // The level of one window in dBFS, floored at minimumDb.
    static float levelDb(std::span<const std::int16_t> window);

private:
    std::vector<float> levels_;
    std::vector<std::int16_t> pending_;
};

}  // namespace veska
