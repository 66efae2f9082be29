#include "VeskaCore/Retention/RecordingFileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

TEST(RecordingFileNamesTest, IdsThatCouldLeaveTheFolderAreRefused) {
    struct Row {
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
    RecordingID id("Ünïcode id.v2");
    EXPECT_EQ(RecordingFileNames::samplesFileName(id), "Ünïcode id.v2.s16le");
    EXPECT_EQ(RecordingFileNames::metadataFileName(id), "Ünïcode id.v2.json");
}

TEST(RecordingFileNamesTest, OnlyVisibleEntriesWithTheExactExtensionAreRead) {
    struct Row {
        const char* name;
        bool metadata;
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
        if (row.samplesStem) {
            EXPECT_EQ(stem, row.samplesStem);
        } else {
            EXPECT_EQ(stem, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace veska
