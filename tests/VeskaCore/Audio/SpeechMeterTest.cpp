#include "VeskaCore/Audio/SpeechMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace veska {
namespace speech_meter_test {

using Samples = std::vector<std::int16_t>;

std::int16_t clampToSample(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// A window of constant value near `db` dBFS (whole sample values quantise the level: compare with levelDb of
// the same window where exactness matters).
Samples windowAt(double db) {
    return Samples(SpeechMeter::windowSamples, clampToSample(32768.0 * std::pow(10.0, db / 20.0)));
}

Samples windowsAt(double db, int count) {
    Samples samples;
    for (int i = 0; i < count; ++i) {
        const Samples window = windowAt(db);
        samples.insert(samples.end(), window.begin(), window.end());
    }
    return samples;
}

SpeechMeter meterOf(const Samples& samples) {
    SpeechMeter meter;
    meter.add(samples);
    return meter;
}

TEST(SpeechMeterTest, EmptyOrShortTakesAreNotJudged) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{319}}) {
        SCOPED_TRACE(count);
        const SpeechMeter meter = meterOf(Samples(count, 20000));
        EXPECT_EQ(meter.windows(), 0U);
        EXPECT_FALSE(meter.noiseFloorDb().has_value());
        EXPECT_FALSE(meter.peakDb().has_value());
        EXPECT_EQ(meter.voicedWindows(), 0);
        EXPECT_TRUE(meter.heardSpeech());
        EXPECT_EQ(meter.summary(), "voiced=0/0 floor=?dB peak=?dB");
    }
}

TEST(SpeechMeterTest, WindowsAreCutAcrossCallsWithoutOverlap) {
    SpeechMeter meter;
    meter.add(Samples(319, 0));
    EXPECT_EQ(meter.windows(), 0U);
    meter.add(Samples(1, 0));
    EXPECT_EQ(meter.windows(), 1U);

    meter.add(Samples(640, 0));
    EXPECT_EQ(meter.windows(), 3U);

    // Odd block sizes: 100 blocks of 97 samples hold 30 whole windows; the remainder waits.
    SpeechMeter odd;
    for (int i = 0; i < 100; ++i) {
        odd.add(Samples(97, 1000));
    }
    EXPECT_EQ(odd.windows(), 9700U / 320U);
}

TEST(SpeechMeterTest, WindowAcrossTwoCallsMeasuresTheJoinedSamples) {
    // Half a window of silence and half of a loud constant: the level is that of the whole window, not of
    // either half.
    SpeechMeter split;
    split.add(Samples(160, 0));
    split.add(Samples(160, 16384));
    SpeechMeter whole;
    Samples joined(160, 0);
    joined.insert(joined.end(), 160, 16384);
    whole.add(joined);
    ASSERT_EQ(split.windows(), 1U);
    EXPECT_EQ(split.peakDb(), whole.peakDb());
    EXPECT_NEAR(*split.peakDb(), 20.0 * std::log10(std::sqrt(0.5) * 0.5), 1e-4);
}

TEST(SpeechMeterTest, LevelsOfSilenceAndFullScale) {
    EXPECT_EQ(SpeechMeter::levelDb(Samples(320, 0)), -100.0F);
    const float full = SpeechMeter::levelDb(Samples(320, 32767));
    EXPECT_LT(full, 0.0F);
    EXPECT_NEAR(full, -0.000265, 0.00001);
    EXPECT_EQ(SpeechMeter::levelDb(Samples(320, -32768)), 0.0F);
    // One quantisation step in one sample is about -115 dB, which is floored at -100.
    Samples faint(320, 0);
    faint[0] = 1;
    EXPECT_EQ(SpeechMeter::levelDb(faint), -100.0F);
}

TEST(SpeechMeterTest, SummaryRoundsToWholeDecibels) {
    Samples samples = windowsAt(-70.4, 9);
    const Samples loud = windowsAt(-20.6, 8);
    samples.insert(samples.end(), loud.begin(), loud.end());
    EXPECT_EQ(meterOf(samples).summary(), "voiced=8/17 floor=-70dB peak=-21dB");
    EXPECT_EQ(meterOf(Samples(320, 0)).summary(), "voiced=0/1 floor=-100dB peak=-100dB");
}

struct FloorCase {
    int windowCount;
    int floorRank;  // which level, counted from the quietest at 0, is the floor
};

TEST(SpeechMeterTest, FloorIsTheQuietestTenth) {
    // Window i is near -60 + i dB, so the floor names its rank directly.
    for (const FloorCase row : {FloorCase{1, 0}, FloorCase{9, 0}, FloorCase{10, 1}, FloorCase{19, 1}, FloorCase{20, 2},
                                FloorCase{30, 3}, FloorCase{59, 5}}) {
        SCOPED_TRACE(row.windowCount);
        SpeechMeter meter;
        // Fed loudest first, so the floor cannot come from the arrival order.
        for (int i = row.windowCount - 1; i >= 0; --i) {
            meter.add(windowAt(-60.0 + i));
        }
        EXPECT_EQ(*meter.noiseFloorDb(), SpeechMeter::levelDb(windowAt(-60.0 + row.floorRank)));
    }
}

TEST(SpeechMeterTest, VoicedRule) {
    struct Row {
        const char* name;
        double floorDb;  // the level of the nine quiet windows that make the floor
        double probeDb;  // one window under test
        bool voiced;
    };
    const Row rows[] = {
        {"floor -80: the absolute floor -55 rules, -60 is not voiced", -80, -60, false},
        {"floor -80: -54 is voiced", -80, -54, true},
        {"floor -50: the threshold is -38, -40 is not voiced", -50, -40, false},
        {"floor -50: -37 is voiced", -50, -37, true},
        {"loud windows count whatever the floor", -31, -29, true},
        {"floor -35: -31 is neither loud nor 12 dB above", -35, -31, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Samples samples = windowsAt(row.floorDb, 9);
        const Samples probe = windowAt(row.probeDb);
        samples.insert(samples.end(), probe.begin(), probe.end());
        EXPECT_EQ(meterOf(samples).voicedWindows(), row.voiced ? 1 : 0);
    }
}

TEST(SpeechMeterTest, EightVoicedWindowsMakeSpeech) {
    Samples samples = windowsAt(-70, 10);
    const Samples loud = windowsAt(-20, 7);
    samples.insert(samples.end(), loud.begin(), loud.end());
    SpeechMeter meter = meterOf(samples);
    EXPECT_EQ(*meter.noiseFloorDb(), SpeechMeter::levelDb(windowAt(-70)));
    EXPECT_EQ(meter.voicedWindows(), 7);
    EXPECT_FALSE(meter.heardSpeech());

    meter.add(windowAt(-20));
    EXPECT_EQ(meter.voicedWindows(), 8);
    EXPECT_TRUE(meter.heardSpeech());
}

TEST(SpeechMeterTest, CopiesAreIndependent) {
    SpeechMeter first = meterOf(Samples(160, 0));
    SpeechMeter second = first;
    second.add(Samples(160, 0));
    EXPECT_EQ(first.windows(), 0U);
    EXPECT_EQ(second.windows(), 1U);
}

// ---- Generated fixtures: a sentence spoken by espeak-ng, a mains-like hum, silence -----------------------

Samples loadSpeech() {
    std::ifstream file(std::string(VESKA_SOURCE_DIR) + "/tests/VeskaCore/fixtures/speech-16k.s16le", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return samples;
}

// Half a second of silence on both sides, as a push-to-talk take has around the words.
Samples paddedSpeech(const Samples& speech, double gain) {
    Samples take(8000, 0);
    for (const std::int16_t sample : speech) {
        take.push_back(clampToSample(sample * gain));
    }
    take.insert(take.end(), 8000, 0);
    return take;
}

// A 100 Hz sine whose RMS level is `db` dBFS.
Samples hum(double db, std::size_t count) {
    const double amplitude = 32768.0 * std::pow(10.0, db / 20.0) * std::numbers::sqrt2;
    Samples samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = clampToSample(amplitude * std::sin(2.0 * std::numbers::pi * 100.0 * i / 16000.0));
    }
    return samples;
}

Samples mixed(const Samples& a, const Samples& b) {
    Samples result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        result[i] = clampToSample(static_cast<double>(a[i]) + b[i]);
    }
    return result;
}

TEST(SpeechMeterTest, VerdictsOnSpokenAndNoiseFixtures) {
    const Samples speech = loadSpeech();
    ASSERT_GT(speech.size(), 16000U) << "fixture missing; run tests/VeskaCore/fixtures/make-speech-fixture.sh";

    struct Row {
        const char* name;
        double gain;   // applied to the spoken sentence; 0 leaves it out
        double humDb;  // level of the hum under it; 0 means no hum
        bool heardSpeech;
    };
    const Row rows[] = {
        {"speech at full level", 1.0, 0, true},
        {"speech at -10 dB", 0.3, 0, true},
        {"speech at -20 dB", 0.1, 0, true},
        {"speech at -30 dB in a silent room", 0.03, 0, true},
        {"speech at -50 dB is lost below the absolute floor", 0.003, 0, false},
        {"silence", 0.0, 0, false},
        {"hum at -45 dB alone", 0.0, -45, false},
        {"hum at -20 dB alone passes: loud windows count whatever the floor", 0.0, -20, true},
        {"speech at full level over hum", 1.0, -45, true},
        {"speech at -10 dB over hum", 0.3, -45, true},
        {"speech at -30 dB drowned in hum", 0.03, -45, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Samples take = paddedSpeech(speech, row.gain);
        if (row.humDb != 0) {
            take = mixed(take, hum(row.humDb, take.size()));
        }
        SpeechMeter meter;
        // Fed in frames of 1600 samples, as the take controller does.
        for (std::size_t offset = 0; offset < take.size(); offset += 1600) {
            const std::size_t count = std::min<std::size_t>(1600, take.size() - offset);
            meter.add(std::span<const std::int16_t>(take).subspan(offset, count));
        }
        EXPECT_EQ(meter.heardSpeech(), row.heardSpeech) << meter.summary();
    }
}

// ---- The frame reading: a fixed speech level per frame, for the take machine ------------------------------

// The level by its definition: each sample scaled to [-1, 1], squared and summed in floating point.
double definedLevel(const Samples& samples) {
    double sum = 0;
    for (const std::int16_t sample : samples) {
        const double scaled = static_cast<double>(sample) / 32768.0;
        sum += scaled * scaled;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(SpeechMeterTest, LevelIsExactlyTheRootMeanSquareOfTheScaledSamples) {
    std::mt19937 random(23);
    std::uniform_int_distribution<int> anySample(-32768, 32767);
    std::vector<Samples> chunks = {
        {0},
        {-32768},
        Samples(1600, -32768),
        Samples(1600, 32767),
        Samples(1600, 1),
        {-32768, 32767, -1, 1, 0, 12345, -23456},
    };
    for (const std::size_t size : {1U, 160U, 1600U, 16000U, 480000U}) {
        Samples noise(size);
        for (auto& sample : noise) {
            sample = static_cast<std::int16_t>(anySample(random));
        }
        chunks.push_back(noise);
    }
    for (const auto& chunk : chunks) {
        SCOPED_TRACE(chunk.size());
        EXPECT_EQ(SpeechMeter::level(chunk), definedLevel(chunk));
    }
    EXPECT_EQ(SpeechMeter::level({}), 0.0);
}

TEST(SpeechMeterTest, OnlyFramesAboveTheSpeechLevelCountAndThirtyOfThemMakeSpeech) {
    SpeechMeter meter;
    // 0.005 of full scale is about 164: a steady 160 stays below, a steady 170 is above.
    const Samples quiet(1600, 160);
    const Samples loud(1600, -170);
    meter.add(quiet);
    meter.add({});
    EXPECT_EQ(meter.speechFrames(), 0);
    EXPECT_EQ(meter.speechSeconds(), 0.0);
    for (int frame = 1; frame <= 30; ++frame) {
        EXPECT_FALSE(meter.sustainedSpeech()) << frame;
        meter.add(loud);
    }
    EXPECT_TRUE(meter.sustainedSpeech());
    EXPECT_EQ(meter.speechFrames(), 30);
    EXPECT_DOUBLE_EQ(meter.speechSeconds(), 3.0);
}

// Both readings come from the one pass over the samples: a frame that ends inside a window is judged on its own
// samples, while the window it leaves open is measured once the next frame completes it.
TEST(SpeechMeterTest, FramesAreJudgedWholeWhileWindowsRunAcrossThem) {
    struct Row {
        const char* name;
        Samples first;
        Samples second;
        std::int64_t speechFrames;
        std::size_t windows;
    };
    Samples halfLoud(480, 0);
    halfLoud.insert(halfLoud.end(), 480, 16384);
    const Row rows[] = {
        {"a loud frame of a window and a half, then a silent one", Samples(480, 16384), Samples(160, 0), 1, 2},
        {"silence, then a frame loud only in its second half", Samples(100, 0), halfLoud, 1, 3},
        {"two frames just under the level", Samples(1000, 160), Samples(1000, -160), 0, 6},
        {"a short last frame of speech still counts", Samples(1600, 0), Samples(17, 170), 1, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpeechMeter meter;
        meter.add(row.first);
        meter.add(row.second);
        EXPECT_EQ(meter.speechFrames(), row.speechFrames);
        EXPECT_EQ(meter.windows(), row.windows);
        Samples joined = row.first;
        joined.insert(joined.end(), row.second.begin(), row.second.end());
        EXPECT_EQ(meter.peakDb(), meterOf(joined).peakDb()) << "windows do not depend on where frames end";
    }
}

// The verdict the take's completion carries is the windows' judgement with its summary.
TEST(SpeechMeterTest, VerdictCarriesTheJudgementAndItsSummary) {
    EXPECT_EQ(SpeechMeter().verdict(), SpeechVerdict{});
    EXPECT_EQ(SpeechMeter().verdict(), (SpeechVerdict{true, "voiced=0/0 floor=?dB peak=?dB"}));
    EXPECT_EQ(meterOf(Samples(320, 0)).verdict(), (SpeechVerdict{false, "voiced=0/1 floor=-100dB peak=-100dB"}));
    Samples samples = windowsAt(-70.4, 9);
    const Samples loud = windowsAt(-20.6, 8);
    samples.insert(samples.end(), loud.begin(), loud.end());
    EXPECT_EQ(meterOf(samples).verdict(), (SpeechVerdict{true, "voiced=8/17 floor=-70dB peak=-21dB"}));
}

}  // namespace speech_meter_test
}  // namespace veska
