/*
 * Checks that one runtime folder can be held by one SingleInstance at a time: a second acquire on
 * it fails with a fixed message, while another folder stays free.
 */
#include "VeskaApp/SingleInstance.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace veska {
namespace {

TEST(SingleInstanceTest, ASecondInstanceOfTheSessionIsRefusedUntilTheFirstEnds) {
    const auto folder = std::filesystem::temp_directory_path() / "veska-single-instance-test";
    std::filesystem::create_directories(folder);
    {
        auto first = SingleInstance::acquire(folder);
        ASSERT_TRUE(first.ok()) << first.error();
        auto second = SingleInstance::acquire(folder);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "Veska is already running in this session.");
        // Another session (its own runtime folder) is not affected.
        const auto other = folder / "other";
        std::filesystem::create_directories(other);
        EXPECT_TRUE(SingleInstance::acquire(other).ok());
    }
    // The holder went out of scope with the block above, so the folder can be taken again.
    EXPECT_TRUE(SingleInstance::acquire(folder).ok());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veska
