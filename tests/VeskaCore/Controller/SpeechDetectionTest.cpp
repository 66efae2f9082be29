/*
 * Checks the loudness measure of an audio chunk and the counting that turns loud chunks into
 * "speech was heard". The level is compared with a direct floating-point computation, and the
 * counting is followed through the machine context that `observe` updates.
 */
#include "VeskaCore/Controller/SpeechDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "VeskaCore/StateMachine/TakeMachineContext.h"

namespace veska {
namespace {

// The level by its definition: each sample scaled to [-1, 1], squared and summed in floating point.
double definedLevel(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (const std::int16_t sample : samples) {
        const double scaled = static_cast<double>(sample) / 32768.0;
        sum += scaled * scaled;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(SpeechDetectionTest, LevelIsExactlyTheRootMeanSquareOfTheScaledSamples) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(23);
    std::uniform_int_distribution<int> anySample(-32768, 32767);
    std::vector<std::vector<std::int16_t>> chunks = {
        {0},
        {-32768},
        std::vector<std::int16_t>(1600, -32768),
        std::vector<std::int16_t>(1600, 32767),
        std::vector<std::int16_t>(1600, 1),
        {-32768, 32767, -1, 1, 0, 12345, -23456},
    };
    for (const std::size_t size : {1u, 160u, 1600u, 16000u, 480000u}) {
        std::vector<std::int16_t> noise(size);
        for (auto& sample : noise) {
            sample = static_cast<std::int16_t>(anySample(random));
        }
        chunks.push_back(noise);
    }
    for (const auto& chunk : chunks) {
        SCOPED_TRACE(chunk.size());
        // Exact equality is fair here: each square is a multiple of 2^-30 and 480000 of them sum
        // to less than 2^19, so the sum needs at most 49 bits and a double holds it without
        // rounding.
        EXPECT_EQ(SpeechDetection::level(chunk), definedLevel(chunk));
    }
    // The reference would divide zero by zero for an empty chunk, so this case is checked apart.
    EXPECT_EQ(SpeechDetection::level({}), 0.0);
}

TEST(SpeechDetectionTest, OnlyChunksAboveTheSpeechLevelCountAndThirtyOfThemMakeSpeech) {
    TakeMachineContext context;
    // 0.005 of full scale is about 164: a steady 160 stays below, a steady 170 is above.
    const std::vector<std::int16_t> quiet(1600, 160);
    // Negative samples show that the size of a sample counts and not its sign.
    const std::vector<std::int16_t> loud(1600, -170);
    SpeechDetection::observe(quiet, context);
    EXPECT_EQ(context.speechFrameCount, 0);
    EXPECT_EQ(context.nonSilentSpeechSeconds, 0.0);
    for (int frame = 1; frame <= 30; ++frame) {
        // Checked before each chunk, so 29 loud chunks must not be enough.
        EXPECT_FALSE(context.hasSpeech) << frame;
        SpeechDetection::observe(loud, context);
    }
    EXPECT_TRUE(context.hasSpeech);
    EXPECT_EQ(context.speechFrameCount, 30);
    // Each chunk of 1600 samples adds 0.1 s, and the quiet one added nothing.
    EXPECT_DOUBLE_EQ(context.nonSilentSpeechSeconds, 3.0);
}

}  // namespace
}  // namespace veska
