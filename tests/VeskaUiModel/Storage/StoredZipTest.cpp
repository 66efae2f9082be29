/*
 * Tests the zip writer from its parts up to whole archives. CRC and timestamp are checked first,
 * against a slow reference and hand-computed values; then one small archive is compared field by
 * field, and larger ones go through unzip and Python's zipfile. Size limits are tested through
 * StoredZip::measure, which takes only entry sizes, so multi-gigabyte cases need no such data.
 * Random input uses fixed seeds, which makes a failure repeatable.
 */
#include "VeskaUiModel/Storage/StoredZip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Storage/ArchiveReaders.h"

namespace veska {
namespace stored_zip_test {

using namespace std::chrono;

// sys_days counts from the system clock's epoch in UTC, so the machine's time zone has no effect
// on the expected stamps.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Starts at the highest byte and shifts down to the lowest: 50 4B 03 04 gives 0x04034B50. The cast
// to uint8_t stops a negative char from spreading its sign bits. The caller must make sure that
// offset + 3 is inside the string.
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

// The definition, bit by bit, that the table-driven library function must match.
std::uint32_t bitwiseCrc32(const std::string& data) {
    // The register starts as all ones and is inverted at the end, so empty data gives 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // Works from the low bit up, which is why the polynomial is in its bit-reversed form
            // and the shift goes right.
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return ~crc;
}

TEST(StoredZipTest, Crc32MatchesTheBitwiseDefinition) {
    EXPECT_EQ(StoredZip::crc32(""), 0U);
    // This is the well-known check value of CRC-32, so the library is also held to a figure that
    // does not come from the helper above.
    EXPECT_EQ(StoredZip::crc32("123456789"), 0xCBF43926U);
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round) {
        std::string data(random() % 5000, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        ASSERT_EQ(StoredZip::crc32(data), bitwiseCrc32(data)) << "length " << data.size();
    }
}

TEST(StoredZipTest, DosTimestampsInUtc) {
    struct Row {
        system_clock::time_point date;
        std::uint16_t time;
        std::uint16_t day;
    };
    // Time is hour * 2048 + minute * 32 + second / 2, and day is (year - 1980) * 512 + month * 32
    // + day of month. For 09:21:37.9 the seconds field is 18, as the fraction and the odd second
    // are dropped; 2026 gives 46.
    const Row rows[] = {
        // Before 1980: the year field is 0 and month and day stay.
        {utc(1979, 12, 31, 23, 59, 59), 23 * 2048 + 59 * 32 + 29, 12 * 32 + 31},
        {utc(1970, 1, 1, 0, 0, 0), 0, 1 * 32 + 1},
        {utc(1980, 1, 1, 0, 0, 0), 0, 1 * 32 + 1},
        {utc(1980, 1, 1, 0, 0, 1), 0, 1 * 32 + 1},
        {utc(2026, 12, 16, 9, 21, 37) + milliseconds(900), 9 * 2048 + 21 * 32 + 18, 46 * 512 + 12 * 32 + 16},
        {utc(2024, 2, 29, 12, 0, 2), 12 * 2048 + 1, 44 * 512 + 2 * 32 + 29},
        {utc(2107, 12, 31, 23, 59, 58), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
    };
    for (const Row& row : rows) {
        const auto stamp = StoredZip::dosTimestamp(row.date);
        ASSERT_TRUE(stamp.ok());
        EXPECT_EQ(stamp->time, row.time);
        EXPECT_EQ(stamp->date, row.day);
    }
}

// The year field has seven bits, so 1980 + 127 = 2107 is the last year it can hold. The same error
// must come out of make, with the year in its message.
TEST(StoredZipTest, DatesPast2107AreRefusedRatherThanWrapped) {
    const auto stamp = StoredZip::dosTimestamp(utc(2108, 1, 1, 0, 0, 0));
    ASSERT_FALSE(stamp.ok());
    EXPECT_EQ(stamp.error().kind, ExportError::Kind::dateOutOfRange);
    const std::vector<NamedFile> files{{"a.txt", "a"}};
    const auto archive = StoredZip::make(files, utc(2200, 6, 1, 0, 0, 0));
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error().kind, ExportError::Kind::dateOutOfRange);
    EXPECT_NE(archive.error().message.find("2200"), std::string::npos);
}

TEST(StoredZipTest, EmptyArchiveIsTheEndRecordAlone) {
    const auto archive = StoredZip::make({}, utc(2026, 1, 1, 0, 0, 0));
    ASSERT_TRUE(archive.ok());
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after four characters.
    const std::string expected{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};
    EXPECT_EQ(*archive, expected);
    EXPECT_EQ(test::testWithUnzip(*archive).exitStatus, 1) << "unzip warns that an empty archive is empty";
    const test::PythonZipReading reading = test::readWithPythonZipfile(*archive);
    EXPECT_TRUE(reading.ok) << reading.log;
    EXPECT_TRUE(reading.entries.empty());
}

TEST(StoredZipTest, ByteLayoutOfOneEntry) {
    const std::vector<NamedFile> files{{"a/b.txt", "hello"}};
    const auto made = StoredZip::make(files, utc(2026, 12, 16, 9, 21, 37));
    ASSERT_TRUE(made.ok());
    const std::string& zip = *made;
    const std::uint32_t crc = bitwiseCrc32("hello");
    const std::uint16_t time = 9 * 2048 + 21 * 32 + 18;
    const std::uint16_t date = 46 * 512 + 12 * 32 + 16;

    // Local header 30, name 7, data 5, central record 46, name 7, end record 22: 117 bytes. This
    // is an ASSERT because the reads below index the string by fixed offsets and rely on that
    // length.
    ASSERT_EQ(zip.size(), 30U + 7 + 5 + 46 + 7 + 22);
    // Local header.
    EXPECT_EQ(le32(zip, 0), 0x04034B50U);
    EXPECT_EQ(le16(zip, 4), 20);
    // Bit 11 marks the name as UTF-8; it is the 2048 that zipfile reports in the read-back test.
    EXPECT_EQ(le16(zip, 6), 0x0800);
    EXPECT_EQ(le16(zip, 8), 0);
    EXPECT_EQ(le16(zip, 10), time);
    EXPECT_EQ(le16(zip, 12), date);
    EXPECT_EQ(le32(zip, 14), crc);
    // Compressed and uncompressed size are equal because method 0 stores the data as it is.
    EXPECT_EQ(le32(zip, 18), 5U);
    EXPECT_EQ(le32(zip, 22), 5U);
    EXPECT_EQ(le16(zip, 26), 7);
    EXPECT_EQ(le16(zip, 28), 0);
    EXPECT_EQ(zip.substr(30, 12), "a/b.txthello");
    // Central record.
    const std::size_t central = 42;
    // The central record starts at 42, right after the 30 + 7 + 5 bytes of the local entry.
    EXPECT_EQ(le32(zip, central), 0x02014B50U);
    EXPECT_EQ(le16(zip, central + 4), 20);
    EXPECT_EQ(le16(zip, central + 6), 20);
    EXPECT_EQ(le16(zip, central + 8), 0x0800);
    EXPECT_EQ(le16(zip, central + 10), 0);
    EXPECT_EQ(le16(zip, central + 12), time);
    EXPECT_EQ(le16(zip, central + 14), date);
    EXPECT_EQ(le32(zip, central + 16), crc);
    EXPECT_EQ(le32(zip, central + 20), 5U);
    EXPECT_EQ(le32(zip, central + 24), 5U);
    EXPECT_EQ(le16(zip, central + 28), 7);
    for (const std::size_t zeroField : {30U, 32U, 34U, 36U}) {
        EXPECT_EQ(le16(zip, central + zeroField), 0) << zeroField;
    }
    EXPECT_EQ(le32(zip, central + 38), 0U);
    EXPECT_EQ(le32(zip, central + 42), 0U) << "offset of the local header";
    EXPECT_EQ(zip.substr(central + 46, 7), "a/b.txt");
    // End record.
    const std::size_t end = central + 53;
    EXPECT_EQ(le32(zip, end), 0x06054B50U);
    EXPECT_EQ(le16(zip, end + 4), 0);
    EXPECT_EQ(le16(zip, end + 6), 0);
    EXPECT_EQ(le16(zip, end + 8), 1);
    EXPECT_EQ(le16(zip, end + 10), 1);
    // The directory's size, 46 + 7, is followed by its starting offset.
    EXPECT_EQ(le32(zip, end + 12), 53U);
    EXPECT_EQ(le32(zip, end + 16), 42U);
    EXPECT_EQ(le16(zip, end + 20), 0);
}

TEST(StoredZipTest, ArchivesReadBackWithUnzipAndPythonZipfile) {
    // 70000 bytes do not fit in 16 bits, so the upper half of the size fields is used as well.
    std::string binary(70000, '\0');
    std::mt19937 random(7);
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    const std::vector<NamedFile> files{
        {"veska-dictations.json", "[]"},
        {"empty.txt", ""},
        {"données/été – naïve 日本語.txt", "Grüße\n"},
        {"audio/20261216-092137-ABC.wav", binary},
    };
    const auto archive = StoredZip::make(files, utc(2026, 12, 16, 9, 21, 37));
    ASSERT_TRUE(archive.ok());

    const test::CommandOutput unzip = test::testWithUnzip(*archive);
    EXPECT_EQ(unzip.exitStatus, 0) << unzip.output;

    const test::PythonZipReading reading = test::readWithPythonZipfile(*archive);
    ASSERT_TRUE(reading.ok) << reading.log;
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(reading.entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const std::vector<std::string>& entry = reading.entries[i];
        EXPECT_EQ(entry[0], files[i].name) << "names are read as UTF-8, in order";
        EXPECT_EQ(entry[1], std::to_string(files[i].data.size()));
        EXPECT_EQ(entry[3], "2026-12-16 09:21:36") << "two-second resolution";
        EXPECT_EQ(entry[4], "0") << "stored";
        EXPECT_EQ(entry[5], "2048") << "only the UTF-8 flag";
        EXPECT_EQ(reading.contents.at(files[i].name), files[i].data);
    }
}

TEST(StoredZipTest, LimitsOfTheClassicFormat) {
    using Entry = StoredZip::EntrySize;
    // Taking a vector by value lets the calls below pass braced lists of name length and data
    // size.
    const auto measure = [](std::vector<Entry> entries) { return StoredZip::measure(entries); };

    EXPECT_EQ(*measure({}), 22U);
    EXPECT_EQ(*measure({{7, 5}}), 30U + 7 + 5 + 46 + 7 + 22);

    // 65534 entries pass and 65535 do not: the count 0xFFFF is kept free because Zip64 uses it as
    // a marker.
    EXPECT_TRUE(measure(std::vector<Entry>(0xFFFE, Entry{1, 0})).ok());
    const auto tooMany = measure(std::vector<Entry>(0xFFFF, Entry{1, 0}));
    ASSERT_FALSE(tooMany.ok());
    EXPECT_EQ(tooMany.error().kind, ExportError::Kind::tooManyEntries);

    EXPECT_TRUE(measure({{0xFFFF, 0}}).ok());
    EXPECT_EQ(measure({{0x10000, 0}}).error().kind, ExportError::Kind::nameTooLong);

    // One entry may hold up to 4 GiB - 2 bytes; its offset is 0, but the central directory then starts past
    // the 32-bit range.
    EXPECT_EQ(measure({{1, 0xFFFFFFFF}}).error().kind, ExportError::Kind::entryTooLarge);
    EXPECT_EQ(measure({{1, 0xFFFFFFFE}}).error().kind, ExportError::Kind::archiveTooLarge);
    // The data follows a 30-byte header and a 1-byte name, so the directory starts at 30 + 1 +
    // fitsOne = 0xFFFFFFFE. One more byte would give 0xFFFFFFFF, which is refused.
    const std::uint64_t fitsOne = 0xFFFFFFFEULL - 30 - 1;
    EXPECT_TRUE(measure({{1, fitsOne}}).ok()) << "the central directory starts exactly at 4 GiB - 2";
    EXPECT_EQ(measure({{1, fitsOne + 1}}).error().kind, ExportError::Kind::archiveTooLarge);
    // Two entries of 3 GiB: the second's offset no longer fits.
    const std::uint64_t threeGiB = 3ULL << 30;
    EXPECT_EQ(measure({{1, threeGiB}, {1, threeGiB}}).error().kind, ExportError::Kind::archiveTooLarge);
}

TEST(StoredZipTest, MostEntriesTheFormatHoldsReadBack) {
    std::vector<NamedFile> files;
    // Every thousandth file holds one byte and the rest are empty, which mixes both kinds while
    // the archive stays small.
    for (int i = 0; i < 0xFFFE; ++i) {
        files.push_back({std::to_string(i), i % 1000 == 0 ? "x" : ""});
    }
    const auto archive = StoredZip::make(files, utc(2026, 1, 1, 0, 0, 0));
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(test::testWithUnzip(*archive).exitStatus, 0);
    // zipfile counts the directory it read; the entries themselves were checked above on small archives.
    test::ScratchFolder scratch;
    test::writeFile(scratch.path() / "many.zip", *archive);
    const test::CommandOutput count =
        test::runCommand("python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' " +
                         test::shellQuoted((scratch.path() / "many.zip").string()));
    EXPECT_EQ(count.output, "65534\n");

    // Adds to the same list, taking it from 65534 to 65535 entries, the count the error message
    // must name.
    files.push_back({"one too many", ""});
    const auto refused = StoredZip::make(files, utc(2026, 1, 1, 0, 0, 0));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ExportError::Kind::tooManyEntries);
    EXPECT_NE(refused.error().message.find("65535"), std::string::npos);
}

}  // namespace stored_zip_test
}  // namespace veska
