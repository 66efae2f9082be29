/*
 * Checks a WAV reader on two sides: parsing bytes into 16-bit samples and playing those samples as
 * a timed stream. Parsing tests build small files byte by byte from chunk helpers, so declared
 * sizes can disagree with the bytes present. Playback tests go through a harness that owns an
 * io_context and a virtual clock, both moving only when the test says so. A reader coroutine there
 * takes blocks from the stream and records their size, arrival time and samples, which the tests
 * then compare with the input.
 */
#include "VeskaCore/Audio/WavAudioSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, since the cast keeps only the low eight bits of each shift: 1000
        // (0x3e8) becomes e8 03 00 00.
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Twelve bytes, so the first chunk starts at offset 12. The RIFF size field stays 0 whatever
// follows.
Bytes riffHeader() { return {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}; }

// A chunk with the given declared size and the given body bytes (which may be fewer than declared).
Bytes chunk(const char (&id)[5], std::uint32_t declared, const Bytes& body) {
    // The array holds a terminating NUL as its fifth character, and id + 4 leaves it out. No pad
    // byte is added for an odd size: a caller that wants one puts it in the body, as the
    // three-byte LIST case does.
    Bytes out(id, id + 4);
    put32(out, declared);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// PCM, one channel, 16000 samples (0x3e80) and 32000 bytes (0x7d00) per second, 2 bytes per sample
// frame, 16 bits per sample.
Bytes fmtChunk() { return chunk("fmt ", 16, Bytes{1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0, 2, 0, 16, 0}); }

struct WavParseCase {
    const char* name;
    Bytes bytes;
    // An empty vector is a different outcome from none: a data chunk was found and holds no
    // samples.
    std::optional<std::vector<std::int16_t>> samples;  // none: "no WAV data chunk"
};

TEST(WavAudioSourceTest, FindsTheFirstDataChunkSafely) {
    // In the huge chunk case the junk body starts at offset 20, and 20 + 0xfffffff4 in 32 bits
    // would give 8, inside the RIFF header.
    const std::vector<WavParseCase> cases = {
        {"empty file", {}, std::nullopt},
        {"shorter than 20 bytes", concat({riffHeader(), Bytes{'d', 'a', 't', 'a', 2, 0}}), std::nullopt},
        {"chunks end before a data chunk", concat({riffHeader(), fmtChunk()}), std::nullopt},
        {"canonical", concat({riffHeader(), fmtChunk(), chunk("data", 4, Bytes{1, 0, 0xff, 0xff})}),
         std::vector<std::int16_t>{1, -1}},
        {"odd chunk skipped with its pad byte",
         concat({riffHeader(), chunk("LIST", 3, Bytes{'a', 'b', 'c', 0}), chunk("data", 2, Bytes{0x34, 0x12})}),
         std::vector<std::int16_t>{0x1234}},
        {"odd data size drops the last byte", concat({riffHeader(), chunk("data", 7, Bytes{1, 0, 2, 0, 3, 0, 9})}),
         std::vector<std::int16_t>{1, 2, 3}},
        {"empty data chunk", concat({riffHeader(), chunk("data", 0, {})}), std::vector<std::int16_t>{}},
        {"data size past the end is cut at the end", concat({riffHeader(), chunk("data", 1000, Bytes{5, 0, 6, 0, 7})}),
         std::vector<std::int16_t>{5, 6}},
        {"data size of 4 GiB - 1", concat({riffHeader(), chunk("data", 0xffffffff, Bytes{8, 0})}),
         std::vector<std::int16_t>{8}},
        // A 32-bit position would wrap past a chunk this large and land back inside the file.
        {"huge chunk before data does not wrap",
         concat({riffHeader(), chunk("junk", 0xfffffff4, {}), chunk("data", 2, Bytes{1, 0})}), std::nullopt},
        {"only the first data chunk counts",
         concat({riffHeader(), chunk("data", 2, Bytes{1, 0}), chunk("data", 2, Bytes{2, 0})}),
         std::vector<std::int16_t>{1}},
        {"the RIFF header is not read", concat({Bytes(12, 0), chunk("data", 2, Bytes{3, 0})}),
         std::vector<std::int16_t>{3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = WavAudioSource::dataChunkSamples(c.bytes);
        if (c.samples) {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(parsed.value(), *c.samples);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), "no WAV data chunk");
        }
    }
}

TEST(WavAudioSourceTest, ReadsFilesAndNamesWhyAFileCannotBeRead) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "veska-wav-" + std::to_string(getpid()) + ".wav";
    const Bytes bytes = concat({riffHeader(), fmtChunk(), chunk("data", 4, Bytes{1, 0, 2, 0})});
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto read = WavAudioSource::readSamples(path);
    // Removed before the assertions, so a failed one leaves no file behind, and the same path then
    // serves as the missing file below.
    std::remove(path.c_str());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), (std::vector<std::int16_t>{1, 2}));

    auto missing = WavAudioSource::readSamples(path);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

// Plays a source under virtual time on a context the test drives; every block is kept with the clock's time
// (in milliseconds) when it arrived.
class WavPlayback {
public:
    struct Block {
        std::size_t size;
        std::uint64_t atMs;
    };

    explicit WavPlayback(std::vector<std::int16_t> samples)
        : clock_(std::make_shared<VirtualVeskaClock>()), source_(std::move(samples), io_.get_executor(), clock_) {}

    void start() {
        // Each call asks the source for a new stream. Settling runs the reader up to its first
        // wait, so a block due at once is recorded without moving the clock.
        reader_ = Task::spawn(io_.get_executor(), read(source_.frames(), this));
        settle();
    }
    void settle() {
        // A context that ran out of work counts as stopped, and poll() would then return without
        // running anything until restart() is called.
        io_.restart();
        io_.poll();
    }
    void advanceMs(std::uint64_t ms) {
        clock_->advance(ms * 1'000'000);
        settle();
    }
    // Moves time in 100 ms steps until the stream ended (bounded).
    void playToEnd() {
        // An end already recorded stops the loop before time moves, so a caller playing again must
        // clear endedAtMs first.
        for (int i = 0; i < 1000 && !endedAtMs; ++i) {
            advanceMs(100);
        }
    }
    void cancelReader() {
        reader_.cancel();
        settle();
    }
    std::size_t pendingSleeps() const { return clock_->pendingSleepCount(); }

    std::vector<Block> blocks;
    std::optional<std::uint64_t> endedAtMs;
    std::vector<std::int16_t> received;

private:
    // The stream is taken by value so that the coroutine's frame owns it across suspensions.
    // `self` is a plain pointer, so the harness must stay in place while the reader runs.
    static Awaitable<void> read(AsyncStream<std::vector<std::int16_t>> stream, WavPlayback* self) {
        for (;;) {
            std::optional<std::vector<std::int16_t>> block = co_await stream.next();
            const std::uint64_t nowMs = self->clock_->nowNanoseconds() / 1'000'000;
            if (!block) {
                self->endedAtMs = nowMs;
                co_return;
            }
            self->blocks.push_back({block->size(), nowMs});
            self->received.insert(self->received.end(), block->begin(), block->end());
        }
    }

    // Declaration order matters: source_ is built from io_ and clock_, so both must come before
    // it.
    asio::io_context io_;
    std::shared_ptr<VirtualVeskaClock> clock_;
    WavAudioSource source_;
    Task reader_;
};

std::vector<std::int16_t> wavRamp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each sample equals its index, so a lost, repeated or reordered block shows up in the
        // comparison. The counts used here stay within the 16-bit range.
        samples[i] = static_cast<std::int16_t>(i);
    }
    return samples;
}

TEST(WavAudioSourceTest, PlaysSixteenHundredSamplesEveryHundredMilliseconds) {
    struct Case {
        std::size_t samples;
        std::vector<std::size_t> blockSizes;
        std::uint64_t endMs;
    };
    // The first block comes at 0 ms, and the end comes 100 ms after the last block even if that
    // one is short: 3201 samples arrive at 0, 100 and 200 ms and end at 300.
    const std::vector<Case> cases = {
        {3200, {1600, 1600}, 200},
        {3201, {1600, 1600, 1}, 300},
        {1, {1}, 100},
        {0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        WavPlayback playback(wavRamp(c.samples));
        playback.start();
        playback.playToEnd();
        ASSERT_TRUE(playback.endedAtMs.has_value());
        EXPECT_EQ(*playback.endedAtMs, c.endMs);
        ASSERT_EQ(playback.blocks.size(), c.blockSizes.size());
        for (std::size_t i = 0; i < c.blockSizes.size(); ++i) {
            EXPECT_EQ(playback.blocks[i].size, c.blockSizes[i]);
            EXPECT_EQ(playback.blocks[i].atMs, 100 * i);
        }
        EXPECT_EQ(playback.received, wavRamp(c.samples));
    }
}

TEST(WavAudioSourceTest, EveryStreamIsANewPlaybackFromTheStart) {
    WavPlayback playback(wavRamp(1600));
    playback.start();
    playback.playToEnd();
    playback.endedAtMs.reset();
    playback.start();
    playback.playToEnd();
    ASSERT_EQ(playback.blocks.size(), 2u);
    const std::vector<std::int16_t> once = wavRamp(1600);
    std::vector<std::int16_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(playback.received, twice);
}

TEST(WavAudioSourceTest, CancellingTheReaderEndsPlaybackBeforeTheNextBlock) {
    // Ten blocks' worth, so eight are still to come when the reader is cancelled after the second.
    WavPlayback playback(wavRamp(16000));
    playback.start();
    playback.advanceMs(100);
    ASSERT_EQ(playback.blocks.size(), 2u);
    ASSERT_EQ(playback.pendingSleeps(), 1u);

    playback.cancelReader();
    // The player's sleep was cut short and it stopped: nothing sleeps any more and time brings no block.
    EXPECT_EQ(playback.pendingSleeps(), 0u);
    playback.advanceMs(1000);
    EXPECT_EQ(playback.blocks.size(), 2u);
}

}  // namespace
}  // namespace veska
