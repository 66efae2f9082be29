#include "VeskaCore/Reducer/RenderedOutput.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

TEST(RenderedOutputTest, FullLiveTextTable) {
    const struct {
        RenderedOutput output;
        const char* expected;
    } cases[] = {
        {{"a", "", "c", std::nullopt, false, std::nullopt}, "a c"},
        {{"a", "b", "c", "en", false, std::nullopt}, "a b c"},
        {{"", "", "", std::nullopt, false, std::nullopt}, ""},
        {{"", "b", "", std::nullopt, false, std::nullopt}, "b"},
        // Once final, the final text stands alone, even when it is empty.
        {{"a", "b", "c", std::nullopt, true, "done"}, "done"},
        {{"a", "b", "c", std::nullopt, true, ""}, ""},
        // A final flag without a final text falls back to the live layers.
        {{"a", "", "c", std::nullopt, true, std::nullopt}, "a c"},
        {{"a", "", "c", std::nullopt, false, "unused"}, "a c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.output.fullLiveText(), c.expected) << c.expected;
    }
}

}  // namespace
}  // namespace veska
