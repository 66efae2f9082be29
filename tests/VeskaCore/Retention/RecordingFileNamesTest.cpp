/*
 * Checks the string rules that tie recording ids to file names, in both directions: which ids may
 * become a name, what name an id gives, and which names found in a folder are recognised. The
 * cases are tables of literal strings passed to static functions, so no file is touched and the
 * tests share no state. Two strictness levels appear: reading accepts any visible stem with the
 * exact extension, while the generated-name checks also demand a UUID stem.
 */
#include "VeskaCore/Retention/RecordingFileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

// Dots are harmful only when they are the whole id: "..hidden" and "a..b" pass, "." and ".." do
// not. A slash is refused at any position, even at the end, and so is a NUL byte. The empty id
// counts as usable.
TEST(RecordingFileNamesTest, IdsThatCouldLeaveTheFolderAreRefused) {
    struct Row {
        // A std::string rather than a C string, so the rows with an explicit length keep their
        // NUL: "nul\0byte" is 8 bytes here but would otherwise stop at "nul" and pass as usable.
        std::string id;
        bool usable;
    };
    const Row rows[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"take 1", true},
        {"..hidden", true},
        {"a..b", true},
        {"", true},
        {".", false},
        {"..", false},
        {"/", false},
        {"../escape", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"trailing/", false},
        {std::string("nul\0byte", 8), false},
        {std::string("\0", 1), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(RecordingFileNames::isUsableId(RecordingID(row.id)), row.usable);
    }
}

TEST(RecordingFileNamesTest, FileNamesAreTheIdVerbatimWithAnExtension) {
    // The id already holds a dot, a space and non-ASCII letters, which shows that the extension is
    // appended and does not replace ".v2", and that nothing is escaped or normalised.
    RecordingID id("Ünïcode id.v2");
    EXPECT_EQ(RecordingFileNames::samplesFileName(id), "Ünïcode id.v2.s16le");
    EXPECT_EQ(RecordingFileNames::metadataFileName(id), "Ünïcode id.v2.json");
}

TEST(RecordingFileNamesTest, OnlyVisibleEntriesWithTheExactExtensionAreRead) {
    struct Row {
        const char* name;
        bool metadata;
        // Null means the name is not a samples file. Otherwise this is the name minus its last
        // extension, so "a.b.s16le" gives "a.b".
        const char* samplesStem;
    };
    const Row rows[] = {
        {"abc.json", true, nullptr},      {"a.b.json", true, nullptr},       {"a..json", true, nullptr},
        {"abc.JSON", false, nullptr},     {"abc.Json", false, nullptr},      {".json", false, nullptr},
        {".hidden.json", false, nullptr}, {"json", false, nullptr},          {"abc.json.tmp", false, nullptr},
        {"abc.json.", false, nullptr},    {"abcjson", false, nullptr},       {"abc.s16le", false, "abc"},
        {"a.b.s16le", false, "a.b"},      {"abc.S16LE", false, nullptr},     {".abc.s16le", false, nullptr},
        {".s16le", false, nullptr},       {"abc.s16le.tmp", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RecordingFileNames::isMetadataFileName(row.name), row.metadata);
        auto stem = RecordingFileNames::samplesStem(row.name);
        // The branch keeps the null pointer out of the string comparison; a null row must be
        // compared with nullopt instead.
        if (row.samplesStem) {
            EXPECT_EQ(stem, row.samplesStem);
        } else {
            EXPECT_EQ(stem, std::nullopt);
        }
    }
}

// The start-up sweep removes and sets aside only what these call the program's own: a file of a person's own
// naming in the folder, or a temporary of another writer, must never match.
TEST(RecordingFileNamesTest, OnlyTheProgramsOwnNamesCountAsGenerated) {
    // A temporary needs the leading dot, a UUID in either letter case, .s16le or .json, then
    // ".tmp-" and exactly six letters or digits: "Ab12C" and "Ab12Cde" fail on length, "Ab_2Cd" on
    // the underscore. A set-aside name has no leading dot and may end in a counter such as "-2".
    struct Row {
        std::string name;
        bool temporary;
        bool setAside;
    };
    const std::string uuid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const Row rows[] = {
        {"." + uuid + ".s16le.tmp-Ab12Cd", true, false},
        {"." + uuid + ".json.tmp-000000", true, false},
        {".3f2504e0-4f89-41d3-9a0c-0305e82c3301.json.tmp-zzzzzz", true, false},
        {"." + uuid + ".s16le.tmp-Ab12C", false, false},
        {"." + uuid + ".s16le.tmp-Ab12Cde", false, false},
        {"." + uuid + ".s16le.tmp-Ab_2Cd", false, false},
        {"." + uuid + ".wav.tmp-Ab12Cd", false, false},
        {uuid + ".s16le.tmp-Ab12Cd", false, false},
        {".notes.tmp-keep", false, false},
        {".song.s16le.tmp-Ab12Cd", false, false},
        {".take-1.s16le.tmp-Ab12Cd", false, false},
        {uuid + ".s16le.unreadable-20260102T030405Z", false, true},
        {uuid + ".json.unreadable-20260102T030405Z-2", false, true},
        {"song.s16le.unreadable-20260102T030405Z", false, false},
        {uuid + ".txt.unreadable-20260102T030405Z", false, false},
        {uuid + ".s16le", false, false},
        {"song.s16le", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RecordingFileNames::isGeneratedTemporaryName(row.name), row.temporary);
        EXPECT_EQ(RecordingFileNames::isSetAsideName(row.name), row.setAside);
    }
    EXPECT_TRUE(RecordingFileNames::isGeneratedStem(uuid));
    // The UUID must be bare: the same digits inside braces are refused, as is the empty stem.
    for (const char* stem : {"song", "take-1", "", "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"}) {
        EXPECT_FALSE(RecordingFileNames::isGeneratedStem(stem)) << stem;
    }
}

}  // namespace
}  // namespace veska
