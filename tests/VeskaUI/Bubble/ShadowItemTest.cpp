#include "VeskaUI/Bubble/ShadowItem.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "TestSupport/GuiTestSuite.h"

namespace veska {
namespace shadow_item_test {

class ShadowPictureTest : public testkit::GuiTestSuite {};

struct StretchCase {
    std::string name;
    ShadowShape shape;
    QSizeF size;
    // Whether the picture is big enough that a smaller one stands for it.
    bool stretches;
};

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& one, const QImage& other) {
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(one.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(other.constScanLine(y));
        for (int x = 0; x < one.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
        }
    }
    return largest;
}

// A grown shadow made by repeating the middle of a small one has the pixels of the shadow drawn in full: the
// corners, the blur's fall-off at each side and the fractions of a pixel at the far edges all land where the
// full drawing puts them.
TEST_F(ShadowPictureTest, StretchedPicturesMatchFullDrawings) {
    const QColor ink = QColor::fromRgbF(0.1f, 0.12f, 0.16f, 0.1f);
    const ShadowShape bubble{26, 6, 17, -10, ink};
    const ShadowShape popover{12, 8, 10, 3, QColor::fromRgbF(0.1f, 0.12f, 0.16f, 0.24f)};
    const ShadowShape disc{16, 28, 8, 4, QColor(0, 0, 0, 60)};
    const ShadowShape sharp{10, 0, 0, 0, QColor(200, 40, 40, 255)};
    const StretchCase cases[] = {
        {"bubble, one line", bubble, {452, 92}, true},
        {"bubble, many lines", bubble, {452, 400}, true},
        {"bubble, fractional size", bubble, {451.5, 173.25}, true},
        {"popover", popover, {344, 520}, true},
        {"disc, too small to stretch", disc, {88, 88}, false},
        {"no blur, square corners", sharp, {300, 120.75}, true},
    };
    for (const StretchCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QSizeF baseSize = ShadowPicture::stretchable(row.shape, row.size);
        EXPECT_EQ(baseSize != row.size, row.stretches);
        EXPECT_LE(baseSize.width(), row.size.width());
        EXPECT_LE(baseSize.height(), row.size.height());
        const QImage full = ShadowPicture::drawn(row.shape, row.size);
        const QImage made = ShadowPicture::stretched(ShadowPicture::drawn(row.shape, baseSize), row.shape, row.size);
        ASSERT_EQ(made.size(), full.size());
        ASSERT_EQ(made.format(), full.format());
        EXPECT_EQ(largestDifference(made, full), 0);
    }
}

// A rectangle pushed past the picture's top meets the edge where the blur clamps: its rows are drawn, not
// repeated, and the picture still matches.
TEST_F(ShadowPictureTest, ARectanglePastTheEdgeKeepsItsRows) {
    const ShadowShape pushed{4, 6, 17, -10, QColor(0, 0, 0, 80)};
    const QSizeF size(400, 300);
    const QSizeF baseSize = ShadowPicture::stretchable(pushed, size);
    EXPECT_EQ(baseSize.height(), size.height());
    EXPECT_LT(baseSize.width(), size.width());
    const QImage made = ShadowPicture::stretched(ShadowPicture::drawn(pushed, baseSize), pushed, size);
    EXPECT_EQ(largestDifference(made, ShadowPicture::drawn(pushed, size)), 0);
}

}  // namespace shadow_item_test
}  // namespace veska
