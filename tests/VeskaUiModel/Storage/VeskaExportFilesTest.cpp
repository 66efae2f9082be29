/*
 * Pins down what an export of the dictation log holds: the JSON, the plain text, the list of files
 * and the ZIP built from them. A fixed log and a fixed list of recordings feed the tests, and the
 * expected strings depend on their exact values, so a change to a sample means a change to the
 * expectations. The tests go from the single texts to the file list, and then to the whole
 * archive, which outside tools such as python3 must be able to read back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Storage/ArchiveReaders.h"
#include "VeskaUiModel/Storage/StoredZip.h"
#include "VeskaUiModel/Storage/VeskaExport.h"

namespace veska {
namespace veska_export_files_test {

using namespace std::chrono;

// Builds the moment from a calendar date taken as midnight UTC, so the expected texts don't depend
// on the time zone of the machine.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Newest first, as the log holds them.
std::vector<DictationEntry> sampleLog() {
    // The first entry fills the optional fields and the second leaves them at their defaults,
    // which shows what the export omits. The extra 600 ms must be cut off, not rounded up:
    // 09:21:37.600 is exported as 09:21:37Z.
    return {
        DictationEntry(uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff"), "Grüße an\nalle",
                       utc(2026, 12, 16, 9, 21, 37) + milliseconds(600), "Éditeur de texte", 1234, 1,
                       UncertainRangeList{{0, 5}}),
        DictationEntry(uuid("00000000-0000-4000-8000-000000000001"), "plain", utc(2026, 12, 15, 23, 5, 0)),
    };
}

// Deliberately not in time order. Two recordings share 09:00:00 with "b" ahead of "a", so a sort
// that broke ties by id would be noticed. One has no samples, and the latest has an id with a
// slash, a space and non-ASCII letters.
std::vector<VeskaExport::Recording> sampleRecordings() {
    return {
        {"b-second-same-time", utc(2026, 12, 16, 9, 0, 0), {1, 2, 3}},
        {"z-earliest", utc(2026, 12, 16, 8, 0, 0), {}},
        {"a-third-same-time", utc(2026, 12, 16, 9, 0, 0), {-1}},
        {"Zürich/日本 1", utc(2026, 12, 16, 10, 0, 0), {32767, -32768}},
    };
}

// Keeps the order of the files, so comparing the result checks their sequence as well as their
// names.
std::vector<std::string> names(const std::vector<NamedFile>& files) {
    std::vector<std::string> result;
    for (const NamedFile& file : files) {
        result.push_back(file.name);
    }
    return result;
}

TEST(VeskaExportFilesTest, JsonOfTheLog) {
    // The keys come in alphabetical order and the id in upper case, though it was parsed from
    // lower case. A missing app name or latency leaves its key out, while a missing range list is
    // still written as an empty array.
    EXPECT_EQ(VeskaExport::json(sampleLog()),
              "[\n"
              "  {\n"
              "    \"appName\": \"Éditeur de texte\",\n"
              "    \"finishedAt\": \"2026-12-16T09:21:37Z\",\n"
              "    \"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n"
              "    \"latencyMs\": 1234,\n"
              "    \"text\": \"Grüße an\\nalle\",\n"
              "    \"uncertain\": [\n"
              "      [\n"
              "        0,\n"
              "        5\n"
              "      ]\n"
              "    ],\n"
              "    \"uncertainCount\": 1\n"
              "  },\n"
              "  {\n"
              "    \"finishedAt\": \"2026-12-15T23:05:00Z\",\n"
              "    \"id\": \"00000000-0000-4000-8000-000000000001\",\n"
              "    \"text\": \"plain\",\n"
              "    \"uncertain\": [],\n"
              "    \"uncertainCount\": 0\n"
              "  }\n"
              "]");
    EXPECT_EQ(VeskaExport::json({}), "[]");
}

TEST(VeskaExportFilesTest, TextOfTheLog) {
    // Each heading stops at the minute, line breaks inside a dictation stay as they are, and one
    // blank line separates two entries.
    EXPECT_EQ(VeskaExport::txt(sampleLog()),
              "2026-12-16 09:21 UTC \u00B7 Éditeur de texte\nGrüße an\nalle\n"
              "\n"
              "2026-12-15 23:05 UTC\nplain\n");
    // An empty app name must act like a missing one: no separator dot is left hanging after the
    // time.
    std::vector<DictationEntry> emptyName = sampleLog();
    emptyName[0].appName = "";
    EXPECT_TRUE(VeskaExport::txt(emptyName).starts_with("2026-12-16 09:21 UTC\n"));
    EXPECT_EQ(VeskaExport::txt({}), "");
}

TEST(VeskaExportFilesTest, OnlyKeptAudioIsExported) {
    // Recordings are handed over in both rounds, so it is the storage option alone that keeps them
    // out of the result.
    for (const StorageOption storage : {StorageOption::keepNothing, StorageOption::keepTextOnly}) {
        const auto files = VeskaExport::files(sampleLog(), sampleRecordings(), storage);
        ASSERT_TRUE(files.ok());
        EXPECT_EQ(names(*files), (std::vector<std::string>{"veska-dictations.json", "veska-dictations.txt"}));
    }
    const auto files = VeskaExport::files(sampleLog(), sampleRecordings(), StorageOption::keepTextAndAudio);
    ASSERT_TRUE(files.ok());
    // Oldest first whatever the id; equal times keep the order given.
    EXPECT_EQ(names(*files), (std::vector<std::string>{
                                 "veska-dictations.json",
                                 "veska-dictations.txt",
                                 "audio/20261216-080000-z-earliest.wav",
                                 "audio/20261216-090000-b-second-same-time.wav",
                                 "audio/20261216-090000-a-third-same-time.wav",
                                 "audio/20261216-100000-Zürich_日本_1.wav",
                             }));
    // Index 2 is the earliest recording, which has no samples, so its file is just the 44-byte WAV
    // header.
    EXPECT_EQ((*files)[2].data.size(), 44U);
    // The samples must travel with their name through the sort: this recording was first in the
    // input and is second among the audio files.
    EXPECT_EQ((*files)[3].data, *VeskaExport::wav(std::vector<std::int16_t>{1, 2, 3}, 16000));

    // With nothing to export both log files are still present, the JSON as an empty array and the
    // text with zero bytes.
    const auto empty = VeskaExport::files({}, {}, StorageOption::keepTextAndAudio);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, (std::vector<NamedFile>{{"veska-dictations.json", "[]"}, {"veska-dictations.txt", ""}}));
}

TEST(VeskaExportFilesTest, ArchivesReadBackWithUnzipAndPythonZipfile) {
    // One fixed archive time for both ways of building the ZIP; with differing times the byte
    // comparison below could not hold.
    const auto at = utc(2026, 12, 16, 9, 30, 0);
    for (const StorageOption storage : {StorageOption::keepTextOnly, StorageOption::keepTextAndAudio}) {
        SCOPED_TRACE(storage.rawValue());
        const auto archive = VeskaExport::archive(sampleLog(), sampleRecordings(), storage, at);
        ASSERT_TRUE(archive.ok());
        const auto files = VeskaExport::files(sampleLog(), sampleRecordings(), storage);
        EXPECT_EQ(*archive, *StoredZip::make(*files, at)) << "the shell's two calls give the same bytes";

        const test::CommandOutput unzip = test::testWithUnzip(*archive);
        EXPECT_EQ(unzip.exitStatus, 0) << unzip.output;
        const test::PythonZipReading reading = test::readWithPythonZipfile(*archive);
        ASSERT_TRUE(reading.ok) << reading.log;
        // Equal counts together with a lookup of each name rule out extra entries as well as
        // missing ones.
        ASSERT_EQ(reading.entries.size(), files->size());
        for (const NamedFile& file : *files) {
            EXPECT_EQ(reading.contents.at(file.name), file.data) << file.name;
        }
    }
    // Python's wave module reads the WAV files as 16 kHz mono 16-bit.
    const auto files = VeskaExport::files(sampleLog(), sampleRecordings(), StorageOption::keepTextAndAudio);
    // The last file is the 10:00 recording with the samples 32767 and -32768. Stored low byte
    // first they read as ff7f and 0080, which gives the hex text expected below after the
    // channels, bytes per sample, rate and frame count.
    test::ScratchFolder scratch;
    test::writeFile(scratch.path() / "a.wav", files->back().data);
    const test::CommandOutput wave = test::runCommand(
        "python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.readframes(2).hex())' " +
        test::shellQuoted((scratch.path() / "a.wav").string()));
    EXPECT_EQ(wave.output, "1 2 16000 2 ff7f0080\n");
}

TEST(VeskaExportFilesTest, ArchivePastTheDosYearsIsRefused) {
    // ZIP entries carry DOS dates, whose seven-bit year counts from 1980 and so ends at 2107. A
    // later archive time must come back as an error, not as a wrapped year.
    const auto archive = VeskaExport::archive(sampleLog(), {}, StorageOption::keepTextOnly, utc(2110, 1, 1, 0, 0, 0));
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error().kind, ExportError::Kind::dateOutOfRange);
}

}  // namespace veska_export_files_test
}  // namespace veska
