/*
 * Checks the building blocks of an export one by one: the UTC time texts, the cleaning of ids for
 * file names, and the WAV bytes. The WAV tests decode the header with two small little-endian
 * readers of their own, so a mistake in byte order can't cancel itself out. No state is shared
 * between the tests.
 */
#include "VeskaUiModel/Storage/VeskaExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace veska {
namespace veska_export_test {

using namespace std::chrono;

system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Goes from the highest byte down, shifting the earlier ones up: 2E 00 00 00 gives 46. The cast to
// an unsigned byte stops a value such as FF from being sign-extended over the other bits. Four
// bytes must exist from the offset on, as the index is not checked.
std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                      (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

TEST(VeskaExportTest, TimeTextsAreUtc) {
    // The 999 ms must not push the second from 09 to 10, and one-digit parts are padded to two
    // digits.
    const auto time = utc(2026, 3, 7, 4, 5, 9) + milliseconds(999);
    EXPECT_EQ(VeskaExport::stamp(time), "20260307-040509");
    EXPECT_EQ(VeskaExport::minuteText(time), "2026-03-07 04:05 UTC");
    EXPECT_EQ(VeskaExport::suggestedFileName(time), "veska-export-20260307-040509.zip");
    EXPECT_EQ(VeskaExport::stamp(utc(1999, 12, 31, 23, 59, 59)), "19991231-235959");
    // A moment before the epoch is still floored toward the past.
    EXPECT_EQ(VeskaExport::stamp(utc(1970, 1, 1, 0, 0, 0) - milliseconds(1)), "19691231-235959");
}

TEST(VeskaExportTest, SafeIdKeepsLettersNumbersAndHyphens) {
    struct Row {
        std::string id;
        std::string safe;
    };
    // Each character that is not allowed becomes one underscore and runs are not merged, so
    // "../../" turns into six. Different ids can therefore end up with the same safe form, as "a/b
    // c" and "a_b_c" do.
    const Row rows[] = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"a/b c", "a_b_c"},
        {"../../etc/passwd", "______etc_passwd"},
        {"Zürich-日本-٣", "Zürich-日本-٣"},
        {"e\u0301t\u00E9", "e\u0301t\u00E9"},  // a letter keeps its combining mark: one character
        {"x_y.z", "x_y_z"},
        {"👍🏽!", "__"},  // an emoji with its modifier is one character, and not a letter
        {"a\xFF"
         "b",
         "a_b"},  // a broken byte is one replaced character
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VeskaExport::safeId(row.id), row.safe) << row.id;
    }
    // The slash in the id must not open another folder below "audio/".
    const VeskaExport::Recording recording{"rec/1 2", utc(2026, 12, 16, 9, 21, 37), {}};
    EXPECT_EQ(VeskaExport::wavName(recording), "audio/20261216-092137-rec_1_2.wav");
}

TEST(VeskaExportTest, WavLayout) {
    // Five samples of two bytes make 10 data bytes; the extremes and -1 show the sign handling.
    const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768};
    const auto wav = VeskaExport::wav(samples, 16000);
    ASSERT_TRUE(wav.ok());
    const std::string& bytes = *wav;
    ASSERT_EQ(bytes.size(), 44U + 10);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 54 - 8 = 46.
    EXPECT_EQ(le32(bytes, 4), 36U + 10);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16U);
    EXPECT_EQ(le16(bytes, 20), 1);
    EXPECT_EQ(le16(bytes, 22), 1);
    EXPECT_EQ(le32(bytes, 24), 16000U);
    // Bytes per second: 16000 samples of 2 bytes on one channel.
    EXPECT_EQ(le32(bytes, 28), 32000U);
    EXPECT_EQ(le16(bytes, 32), 2);
    EXPECT_EQ(le16(bytes, 34), 16);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), 10U);
    // The explicit length is needed because the literal begins with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(44), std::string("\x00\x00\x01\x00\xFF\xFF\xFF\x7F\x00\x80", 10));

    const auto empty = VeskaExport::wav({}, 16000);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), 44U);
    EXPECT_EQ(le32(*empty, 4), 36U);
    EXPECT_EQ(le32(*empty, 40), 0U);
}

TEST(VeskaExportTest, RecordingTooLongForTheWavHeaderIsRefused) {
    // The check is on the count alone, so a view of a small buffer with a huge length is never read.
    const std::int16_t one = 0;
    // One above the limit is the smallest count that has to be refused.
    const std::span<const std::int16_t> huge(&one, VeskaExport::maxWavSamples + 1);
    const auto wav = VeskaExport::wav(huge, 16000);
    ASSERT_FALSE(wav.ok());
    EXPECT_EQ(wav.error().kind, ExportError::Kind::recordingTooLong);
}

}  // namespace veska_export_test
}  // namespace veska
