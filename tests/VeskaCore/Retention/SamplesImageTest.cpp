/*
 * Checks the conversion between 16-bit samples and a byte string, low byte first, in both
 * directions.
 */
#include "VeskaCore/Retention/SamplesImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace {

TEST(SamplesImageTest, SamplesAreLittleEndianPairs) {
    struct Row {
        const char* name;
        std::vector<std::int16_t> samples;
        std::string bytes;
    };
    // Rows with zero bytes give their length, because a plain literal would stop at the first one.
    // 0x1234 becomes 34 12, and -2 becomes FE FF.
    const Row rows[] = {
        {"none", {}, ""},
        {"one", {1}, std::string("\x01\x00", 2)},
        {"minus two", {-2}, "\xFE\xFF"},
        {"extremes", {32767, -32768, 0}, std::string("\xFF\x7F\x00\x80\x00\x00", 6)},
        {"byte order", {0x1234, 0x00FF}, std::string("\x34\x12\xFF\x00", 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SamplesImage::encode(row.samples), row.bytes);
        EXPECT_EQ(SamplesImage::decode(row.bytes), row.samples);
    }
}

TEST(SamplesImageTest, AnOddLastByteIsDropped) {
    EXPECT_EQ(SamplesImage::decode("\x7F"), std::vector<std::int16_t>{});
    // The pair 01 00 gives 1; AB has no partner and adds no sample.
    EXPECT_EQ(SamplesImage::decode(std::string("\x01\x00\xAB", 3)), std::vector<std::int16_t>{1});
    EXPECT_EQ(SamplesImage::decode(std::string("\xFE\xFF\x02\x00\xAB", 5)), (std::vector<std::int16_t>{-2, 2}));
}

}  // namespace
}  // namespace veska
