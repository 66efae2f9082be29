/*
 * Checks how a stream of samples is cut into chunks of 1600. Each append() returns the chunks it
 * completed and holds back the remainder, which the next append() continues, flush() hands out and
 * reset() discards. The input is a ramp whose values equal their positions, so a lost, repeated or
 * reordered sample shows up as a wrong value.
 */
#include "VeskaCore/Model/AudioFramer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace veska {
namespace {

// With a start value the result is a slice of a longer ramp: ramp(800, 3200) equals the last 800
// samples of ramp(4000). The values must stay within 16 bits, so a ramp from 0 can have at most
// 32768 samples.
std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first = 0) {
    std::vector<std::int16_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

TEST(AudioFramerTest, HandsOutWholeChunksInOrderAndKeepsTheRest) {
    AudioFramer framer;
    EXPECT_TRUE(framer.append(ramp(1599)).empty());
    auto one = framer.append(ramp(1, 1599));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], ramp(1600));
    // A chunk that came out even leaves nothing, and flush() reports that as no value, not as an
    // empty list.
    EXPECT_EQ(framer.flush(), std::nullopt);

    auto two = framer.append(ramp(4000));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], ramp(1600));
    EXPECT_EQ(two[1], ramp(1600, 1600));
    // An empty append completes nothing and must not disturb the 800 samples still held (4000 - 2
    // × 1600).
    EXPECT_TRUE(framer.append(std::span<const std::int16_t>()).empty());
    EXPECT_EQ(framer.flush(), ramp(800, 3200));
    EXPECT_EQ(framer.flush(), std::nullopt);
}

// Whatever the capture callback sizes, the chunks joined are exactly the samples appended, minus the tail;
// also when the capture hands its buffers over (a whole chunk then passes on without a copy).
TEST(AudioFramerTest, ChunkBoundariesDoNotDependOnAppendSizes) {
    const auto all = ramp(10000);
    for (const bool handedOver : {false, true}) {
        // The steps lie below, at and just around the chunk size, at twice that size, and at the
        // whole input in one call.
        for (std::size_t step : {1u, 7u, 160u, 1599u, 1600u, 1601u, 3200u, 10000u}) {
            SCOPED_TRACE(step);
            SCOPED_TRACE(handedOver ? "handed over" : "viewed");
            AudioFramer framer;
            std::vector<std::int16_t> joined;
            for (std::size_t at = 0; at < all.size(); at += step) {
                const std::size_t n = std::min(step, all.size() - at);
                const auto piece = std::span(all).subspan(at, n);
                // Copied in both modes, so that the two runs differ only in the overload they
                // call.
                std::vector<std::int16_t> owned(piece.begin(), piece.end());
                auto chunks = handedOver ? framer.append(std::move(owned)) : framer.append(piece);
                for (auto& chunk : chunks) {
                    ASSERT_EQ(chunk.size(), AudioFramer::frameSamples);
                    joined.insert(joined.end(), chunk.begin(), chunk.end());
                }
            }
            // 10000 samples make six chunks of 1600, and the other 400 have to come from flush().
            EXPECT_EQ(joined.size(), 9600u);
            auto rest = framer.flush();
            ASSERT_TRUE(rest.has_value());
            joined.insert(joined.end(), rest->begin(), rest->end());
            EXPECT_EQ(joined, all);
        }
    }
}

TEST(AudioFramerTest, ResetDropsTheRemainder) {
    AudioFramer framer;
    (void)framer.append(ramp(1000));
    framer.reset();
    EXPECT_EQ(framer.flush(), std::nullopt);
    // Had the first 1000 samples survived, these would bring the total to 2000 and complete a
    // chunk.
    EXPECT_TRUE(framer.append(ramp(1000)).empty());
    EXPECT_EQ(framer.flush()->size(), 1000u);
}

}  // namespace
}  // namespace veska
