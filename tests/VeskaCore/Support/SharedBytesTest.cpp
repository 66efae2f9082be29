#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "VeskaCore/Support/SharedBytes.h"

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

// Payloads of every size the carving rounds differently, over several chunks, some dropped in between: none
// may overlap another or lose a byte.
TEST(SharedBytesTest, PayloadsKeepTheirBytesAcrossChunks) {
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

#if defined(VESKA_TEST_ADDRESS_SANITIZER)
// Payloads sit side by side in a chunk: reading past one must still be caught, as it is on the heap.
TEST(SharedBytesDeathTest, ReadingPastAPayloadIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedBytes first(pattern(20, 1));
    const SharedBytes second(pattern(20, 2));
    EXPECT_DEATH(
        {
            volatile std::uint8_t sink = first.data()[first.size()];
            (void)sink;
        },
        "use-after-poison|heap-buffer-overflow");
}
#endif

}  // namespace
}  // namespace veska
