#include "VeskaCore/Support/SharedBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"

#if defined(__SANITIZE_ADDRESS__)
#define VESKA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace veska {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
    }
    return bytes;
}

// Payloads of many sizes, from one byte to more than a frame, some dropped in between: none may overlap
// another or lose a byte.
TEST(SharedBytesTest, PayloadsKeepTheirBytesWhileOthersComeAndGo) {
    const std::size_t sizes[] = {1, 15, 16, 17, 3200, 8191, 8192, 8193, 100000};
    std::vector<std::vector<std::uint8_t>> expected;
    std::vector<SharedBytes> kept;
    for (int round = 0; round < 60; ++round) {
        for (const std::size_t size : sizes) {
            const auto bytes = pattern(size, static_cast<std::uint8_t>(round * 31 + size));
            SharedBytes made(bytes);
            if ((round + size) % 3 == 0) {
                continue;  // dropped at once
            }
            expected.push_back(bytes);
            kept.push_back(made);
        }
    }
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(std::vector<std::uint8_t>(kept[i].begin(), kept[i].end()), expected[i]) << "payload " << i;
    }
}

// A capture thread makes the frames and ends; the take reads and drops them later on another thread.
TEST(SharedBytesTest, PayloadsOutliveTheThreadThatMadeThem) {
    std::vector<SharedBytes> made;
    std::thread maker([&] {
        for (int i = 0; i < 200; ++i) {
            made.push_back(SharedBytes(pattern(3200, static_cast<std::uint8_t>(i))));
        }
    });
    maker.join();
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(made[i], SharedBytes(pattern(3200, static_cast<std::uint8_t>(i))));
        }
        made.clear();
    });
    reader.join();
}

TEST(SharedBytesTest, CopiesShareAndEqualityComparesBytes) {
    const SharedBytes a{1, 2, 3};
    const SharedBytes copy = a;
    EXPECT_EQ(copy.data(), a.data());
    EXPECT_EQ(a, (SharedBytes{1, 2, 3}));
    EXPECT_NE(a, (SharedBytes{1, 2, 4}));
    EXPECT_NE(a, (SharedBytes{1, 2}));
    EXPECT_EQ(SharedBytes(), SharedBytes(std::span<const std::uint8_t>()));
    EXPECT_TRUE(SharedBytes().empty());
}

// The replay buffer, the sender and a recording may each hold a frame and let go of it on their own threads
// at the same moment: the bytes must stay readable until the last copy goes, and be freed once (a lost or
// doubled count shows as a wrong byte here, or as a use after free or double free under the address
// sanitizer).
TEST(SharedBytesTest, CopiesMadeAndDroppedOnSeveralThreadsAtOnceKeepTheBytesUntilTheLast) {
    const auto expected = pattern(3200, 5);
    for (int round = 0; round < 50; ++round) {
        std::optional<SharedBytes> original(std::in_place, expected);
        std::vector<std::thread> holders;
        for (int holder = 0; holder < 4; ++holder) {
            holders.emplace_back([copy = *original, &expected]() mutable {
                for (int i = 0; i < 200; ++i) {
                    const SharedBytes again = copy;
                    ASSERT_EQ(again[i * 16], expected[i * 16]);
                }
                ASSERT_TRUE(std::equal(copy.begin(), copy.end(), expected.begin(), expected.end()));
                copy = SharedBytes();
            });
        }
        original.reset();
        for (auto& holder : holders) {
            holder.join();
        }
    }
}

// A frame's samples read through a pointer kept after the frame's last copy is gone (a span handed to a send
// that outlived the frame, say) must be reported, as must a read past a live frame's samples: the sanitizer
// is the only thing that would catch either. Each case leaves a frame's bytes and the index to read; frames
// that must stay alive for the read are left in `alive`.
TEST(SharedBytesDeathTest, AddressSanitizerReportsReadsOfDroppedFramesAndPastTheirEnd) {
#if !defined(VESKA_TEST_ADDRESS_SANITIZER)
    GTEST_SKIP() << "needs AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::int16_t> samples(AudioFrame::samplesPerFrame, 1234);
    struct Case {
        const char* name;
        std::function<std::span<const std::uint8_t>(std::vector<AudioFrame>& alive)> leave;
        std::size_t index;
        const char* report;
    };
    const Case cases[] = {
        {"the only frame dropped",
         [&](std::vector<AudioFrame>&) {
             const AudioFrame frame(1, 2, samples);
             return std::span<const std::uint8_t>(frame.samples.data(), frame.samples.size());
         },
         0, "heap-use-after-free"},
        {"the kept copy dropped after the sent one",
         [&](std::vector<AudioFrame>&) {
             std::optional<AudioFrame> sent(std::in_place, 1, 2, samples);
             std::optional<AudioFrame> kept = sent;
             const std::span<const std::uint8_t> bytes(sent->samples.data(), sent->samples.size());
             sent.reset();
             // Still held by the kept copy: readable.
             EXPECT_EQ(AudioFrame(1, 2, samples).samples, SharedBytes(bytes));
             kept.reset();
             return bytes;
         },
         3199, "heap-use-after-free"},
        {"a frame dropped on another thread than made it",
         [&](std::vector<AudioFrame>&) {
             std::optional<AudioFrame> frame(std::in_place, 1, 2, samples);
             const std::span<const std::uint8_t> bytes(frame->samples.data(), frame->samples.size());
             std::thread dropper([&] { frame.reset(); });
             dropper.join();
             return bytes;
         },
         1600, "heap-use-after-free"},
        {"one byte past a live frame",
         [&](std::vector<AudioFrame>& alive) {
             alive.emplace_back(1, 2, samples);
             return std::span<const std::uint8_t>(alive.back().samples.data(), alive.back().samples.size());
         },
         3200, "heap-buffer-overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AudioFrame> alive;
        const std::span<const std::uint8_t> bytes = c.leave(alive);
        EXPECT_DEATH(
            {
                volatile std::uint8_t sink = bytes.data()[c.index];
                (void)sink;
            },
            c.report);
    }
#endif
}

}  // namespace
}  // namespace veska
