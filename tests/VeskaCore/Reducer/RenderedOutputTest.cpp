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

TEST(RenderedOutputTest, TextsCompareByCanonicalEquivalence) {
    const RenderedOutput composed{"caf\u00E9", "", "", "fr", false, std::nullopt};
    const RenderedOutput decomposed{"cafe\u0301", "", "", "fr", false, std::nullopt};
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, (RenderedOutput{"cafe", "", "", "fr", false, std::nullopt}));
    EXPECT_NE(composed, (RenderedOutput{"caf\u00E9", "", "", std::nullopt, false, std::nullopt}));
}

}  // namespace
}  // namespace veska
