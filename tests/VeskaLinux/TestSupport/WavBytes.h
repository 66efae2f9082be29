/*
 * Makes audio files for tests in memory: sineTone gives interleaved samples, pcmWav puts the
 * header in front of them, and writeBytes stores the result, replacing what the file held.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace veska::testkit {

// Lowest byte first, whatever the machine's own order: 0x1234 in 2 bytes goes out as 34 12.
inline void appendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A canonical 16-bit PCM WAV file (RIFF header, format chunk, data chunk) of interleaved samples.
inline std::vector<std::uint8_t> pcmWav(std::uint32_t rate, std::uint16_t channels,
                                        const std::vector<std::int16_t>& interleaved) {
    std::vector<std::uint8_t> out;
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    appendLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    appendLe(out, 16, 4);
    appendLe(out, 1, 2);
    appendLe(out, channels, 2);
    appendLe(out, rate, 4);
    // Bytes per second, then bytes per frame: 48000 Hz in stereo gives 192000 and 4.
    appendLe(out, rate * channels * 2, 4);
    appendLe(out, channels * 2u, 2);
    appendLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    appendLe(out, dataBytes, 4);
    for (std::int16_t sample : interleaved) {
        appendLe(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out;
}

// A sine of `hertz` for `seconds`, the same on every channel.
inline std::vector<std::int16_t> sineTone(double hertz, double seconds, std::uint32_t rate, std::uint16_t channels,
                                          double amplitude = 0.5) {
    // A part of a frame is dropped: 0.00015 s at 10000 Hz is 1 frame.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out;
    out.reserve(frames * channels);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < frames; ++i) {
        // Amplitudes up to 1.0 stay within 16 bits; the default 0.5 peaks at 16383.5, rounded to
        // 16384.
        const auto value = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(kTwoPi * hertz * static_cast<double>(i) / rate)));
        for (std::uint16_t c = 0; c < channels; ++c) {
            out.push_back(value);
        }
    }
    return out;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace veska::testkit
