// The test mode is decided once from the environment; every part of the program follows that one decision, so
// a wrong reading here would make a user's run behave as a test (or a test run reach the user's settings).

#include "VeskaApp/SelfTest/TestMode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace veska {

namespace testmodetest_detail {

struct ModeCase {
    const char* name;
    std::map<std::string, std::string> environment;
    TestMode::Run run;
    std::uint64_t timeScale;
    std::optional<std::string> ignoredTimeScale;
};

}  // namespace testmodetest_detail

// Which run the environment asks for, and the time scale that only a test run takes.
TEST(TestModeTest, TheEnvironmentDecidesTheRunAndOnlyATestRunIsSpedUp) {
    using Run = TestMode::Run;
    const testmodetest_detail::ModeCase cases[] = {
        {"nothing set", {}, Run::user, 1, std::nullopt},
        {"autorun", {{"VESKA_TEST_AUTORUN", "1"}}, Run::scriptedTake, 1, std::nullopt},
        {"autorun other than 1", {{"VESKA_TEST_AUTORUN", "yes"}}, Run::user, 1, std::nullopt},
        {"window pictures, empty value", {{"VESKA_TEST_UI", ""}}, Run::windowPictures, 1, std::nullopt},
        {"window pictures win over the take",
         {{"VESKA_TEST_UI", "1"}, {"VESKA_TEST_AUTORUN", "1"}},
         Run::windowPictures,
         1,
         std::nullopt},
        {"scale in a user run is not read", {{"VESKA_TEST_TIME_SCALE", "10"}}, Run::user, 1, std::nullopt},
        {"bad scale in a user run is not named", {{"VESKA_TEST_TIME_SCALE", "x"}}, Run::user, 1, std::nullopt},
        {"scale in a take",
         {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", "10"}},
         Run::scriptedTake,
         10,
         std::nullopt},
        {"largest scale",
         {{"VESKA_TEST_UI", ""}, {"VESKA_TEST_TIME_SCALE", "1000"}},
         Run::windowPictures,
         1000,
         std::nullopt},
        {"scale one is no change and no complaint",
         {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", "1"}},
         Run::scriptedTake,
         1,
         std::nullopt},
        {"scale too large",
         {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", "1001"}},
         Run::scriptedTake,
         1,
         "1001"},
        {"scale zero", {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", "0"}}, Run::scriptedTake, 1, "0"},
        {"scale not whole",
         {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", "2.5"}},
         Run::scriptedTake,
         1,
         "2.5"},
        {"scale empty", {{"VESKA_TEST_AUTORUN", "1"}, {"VESKA_TEST_TIME_SCALE", ""}}, Run::scriptedTake, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestMode mode = TestMode::fromEnvironment(c.environment);
        EXPECT_EQ(mode.run, c.run);
        EXPECT_EQ(mode.testing(), c.run != Run::user);
        EXPECT_EQ(mode.timeScale, c.timeScale);
        EXPECT_EQ(mode.ignoredTimeScale, c.ignoredTimeScale);
    }
}

// The test hooks that work in any run (the storage tests start the program as a user would) are read whatever
// the run; absent, they are off.
TEST(TestModeTest, TheAudioFileTheWriteLoopAndThePicturesFolderAreReadInAnyRun) {
    const TestMode none = TestMode::fromEnvironment({});
    EXPECT_FALSE(none.audioFile);
    EXPECT_FALSE(none.writeLoop);
    EXPECT_FALSE(none.snapshotDirectory);

    const TestMode user = TestMode::fromEnvironment({{"VESKA_TEST_WAV", "/tmp/take.wav"},
                                                     {"VESKA_TEST_WRITE_LOOP", "1"},
                                                     {"VESKA_TEST_SNAPSHOT_DIR", "/tmp/pictures"}});
    EXPECT_EQ(user.run, TestMode::Run::user);
    EXPECT_EQ(user.audioFile, std::filesystem::path("/tmp/take.wav"));
    EXPECT_TRUE(user.writeLoop);
    EXPECT_EQ(user.snapshotDirectory, std::filesystem::path("/tmp/pictures"));

    EXPECT_FALSE(TestMode::fromEnvironment({{"VESKA_TEST_WRITE_LOOP", "true"}}).writeLoop);
}

}  // namespace veska
