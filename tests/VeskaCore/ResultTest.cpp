#include "VeskaCore/Support/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace veska {
namespace {

// String-to-string results are the ambiguous case the Failure wrapper exists for.
TEST(ResultTest, KeepsValueAndErrorApartEvenWhenTypesMatch) {
    Result<std::string, std::string> good = std::string("value");
    Result<std::string, std::string> bad = fail(std::string("error"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "value");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "error");
    EXPECT_NE(good, bad);
}

}  // namespace
}  // namespace veska
