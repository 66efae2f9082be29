#include <gtest/gtest.h>

#include <QFont>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Theme/VeskaFonts.h"

namespace veska {
namespace {

class FontWeightFallbackTest : public testkit::GuiTestSuite {};

// A missing semibold or bold face falls back to the system serif at that weight, so titles stay heavier
// than the text under them.
TEST_F(FontWeightFallbackTest, HeavierFacesKeepTheirWeightWhenTheyFallBack) {
    struct Row {
        std::string_view name;
        int weight;
    };
    for (const Row& row : {Row{"SourceSerif9-Semibold", QFont::DemiBold}, Row{"SourceSerif9-SemiBold", QFont::DemiBold},
                           Row{"SourceSerif9-Bold", QFont::Bold}, Row{"SourceSerif9-Regular", QFont::Normal},
                           Row{"SourceCodeNothing-Bold", QFont::Bold}}) {
        SCOPED_TRACE(std::string(row.name));
        ASSERT_FALSE(VeskaFonts::isAvailable(row.name));
        EXPECT_EQ(VeskaFonts::font(row.name, 13).weight(), row.weight);
    }
}

}  // namespace
}  // namespace veska
