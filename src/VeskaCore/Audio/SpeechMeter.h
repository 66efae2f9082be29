#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"

namespace veska {

// The meter's judgement of a whole take, as the coordinator reads it from the take's completion.
struct SpeechVerdict {
    // Whether the take held anything like speech; a take too short to judge counts as speech.
    bool heard = true;
    // "voiced=V/W floor=FdB peak=PdB", for the diagnostic log.
    std::string summary = "voiced=0/0 floor=?dB peak=?dB";
    friend bool operator==(const SpeechVerdict&, const SpeechVerdict&) = default;
};

// The take's speech meter, fed every frame of the take where the take controller receives it. Each sample is
// squared once, and the squares give two readings:
//
// - Windows, for the verdict: the audio (16 kHz mono) is cut into 20 ms windows counted from the first sample fed
//   in; each window's level is measured in dBFS, the take's noise floor is the quietest tenth of the windows, and
//   a window is voiced when it is loud in absolute terms or stands well above that floor. Enough voiced windows
//   make speech, so that text the service made up from room noise is not inserted.
// - Frames, for the take machine: each call's audio is one frame, which counts as speech when its level (root
//   mean square of the samples scaled to [-1, 1]) is above `speechLevel`. The machine reads the count and the
//   duration of such frames to tell an empty final text after silence (no failure) from one after speech ("No
//   text came back").
//
// A plain value (copies are independent); no I/O, never fails. Not thread-safe: one owner feeds and reads it.
class SpeechMeter {
public:
    static constexpr int windowSamples = static_cast<int>(AudioFrame::sampleRate) / 50;  // 20 ms
    static constexpr float aboveFloorDb = 12.0F;
    static constexpr float absoluteFloorDb = -55.0F;
    static constexpr float floorPercentile = 0.1F;
    static constexpr float loudDb = -30.0F;
    static constexpr int minVoicedWindows = 8;
    static constexpr float minimumDb = -100.0F;
    // About -46 dBFS.
    static constexpr double speechLevel = 0.005;
    static constexpr std::int64_t speechFramesNeeded = 30;

    SpeechMeter() = default;

    // One frame of the take: its level joins the frame reading, and every window it completes becomes a level;
    // the remainder (fewer than windowSamples) waits for the next call.
    void add(std::span<const std::int16_t> frame);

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
    SpeechVerdict verdict() const { return SpeechVerdict{heardSpeech(), summary()}; }

    // Frames above the speech level, their duration in seconds, and whether there were speechFramesNeeded of them.
    std::int64_t speechFrames() const { return speechFrames_; }
    double speechSeconds() const { return speechSeconds_; }
    bool sustainedSpeech() const { return speechFrames_ >= speechFramesNeeded; }

    // The level of one window in dBFS, floored at minimumDb.
    static float levelDb(std::span<const std::int16_t> window);
    // Root mean square of the samples scaled to [-1, 1]; 0 for no samples.
    static double level(std::span<const std::int16_t> samples);

private:
    static std::uint64_t squares(std::span<const std::int16_t> samples);
    static float levelDbOfSquares(std::uint64_t squares, std::size_t count);

    std::vector<float> levels_;
    // The window still open: its squares so far and how many samples they came from.
    std::uint64_t pendingSquares_ = 0;
    std::size_t pendingSamples_ = 0;
    std::int64_t speechFrames_ = 0;
    double speechSeconds_ = 0;
};

}  // namespace veska
