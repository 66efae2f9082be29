/*
 * Checks how the two retention settings travel through JSON: written as their raw value strings,
 * read back to equal values, and refused with an error that names the failing member. A small
 * record reads and writes both values through the codecs, and the tests run it through
 * encodeJsonRecord and decodeJsonRecord.
 */
#include "VeskaCore/Retention/RetentionJsonCodecs.h"

#include <gtest/gtest.h>

#include <string>

#include "VeskaCore/Support/Json.h"

namespace veska {
namespace {

// A record shaped like the part of the settings that holds the option.
struct PrivacySettings {
    StorageOption storageOption;
    RetentionPolicy audioPolicy;

    static PrivacySettings readJson(JsonObjectReader& reader) {
        const StorageOption option = reader.required<StorageOption>("storageOption");
        const RetentionPolicy policy = reader.required<RetentionPolicy>("audioPolicy");
        return PrivacySettings{option, policy};
    }
    // The order of these calls is the member order in the output, which the round trip compares as
    // exact text.
    void writeJson(JsonObjectWriter& writer) const {
        writer.field("storageOption", storageOption).field("audioPolicy", audioPolicy);
    }
};

TEST(RetentionJsonCodecsTest, ValuesAreTheirRawValuesAsStrings) {
    for (StorageOption option : StorageOption::allCases()) {
        const PrivacySettings settings{option, option.audioPolicy()};
        JsonResult<std::string> json = encodeJsonRecord(settings);
        ASSERT_TRUE(json.ok());
        EXPECT_EQ(*json, R"({"storageOption":")" + std::string(option.rawValue()) + R"(","audioPolicy":")" +
                             std::string(option.audioPolicy().rawValue()) + R"("})");
        JsonResult<PrivacySettings> back = decodeJsonRecord<PrivacySettings>(*json);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->storageOption, option);
        EXPECT_EQ(back->audioPolicy, option.audioPolicy());
    }
}

TEST(RetentionJsonCodecsTest, OtherValuesFailTheWholeRecord) {
    struct Row {
        const char* json;
        JsonError::Kind kind;
        const char* memberPath;
    };
    // The error kind depends on how the value is wrong: an unknown string, including one that
    // differs only in case or is empty, is corruptData, a number is typeMismatch, and null is
    // nullValue. In each row the other member is valid, so memberPath must point at the bad one.
    const Row rows[] = {
        {R"({"storageOption":"KeepTextOnly","audioPolicy":"untilText"})", JsonError::Kind::corruptData,
         "storageOption"},
        {R"({"storageOption":"","audioPolicy":"untilText"})", JsonError::Kind::corruptData, "storageOption"},
        {R"({"storageOption":1,"audioPolicy":"untilText"})", JsonError::Kind::typeMismatch, "storageOption"},
        {R"({"storageOption":"keepNothing","audioPolicy":"hours 24"})", JsonError::Kind::corruptData, "audioPolicy"},
        {R"({"storageOption":"keepNothing","audioPolicy":null})", JsonError::Kind::nullValue, "audioPolicy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        JsonResult<PrivacySettings> settings = decodeJsonRecord<PrivacySettings>(row.json);
        // Stops here on an unexpected success, since error() is read next.
        ASSERT_FALSE(settings.ok());
        EXPECT_EQ(settings.error().kind, row.kind);
        EXPECT_EQ(settings.error().memberPath, row.memberPath);
    }
}

TEST(RetentionJsonCodecsTest, DefaultsAreTheDefaultOptionAndItsPolicy) {
    EXPECT_EQ(StorageOption(), StorageOption::defaultOption);
    EXPECT_EQ(RetentionPolicy(), StorageOption::defaultOption.audioPolicy());
}

}  // namespace
}  // namespace veska
