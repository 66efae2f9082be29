#include "VeskaUI/Theme/VeskaArt.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace {

class VeskaArtTest : public testkit::GuiTestSuite {};

TEST_F(VeskaArtTest, OutdatedIconTakesTheLabelColourAndAVermilionDotTopRight) {
    // A 24 x 24 base whose left half is a green shape.
    QImage base(24, 24, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::transparent);
    QPainter(&base).fillRect(0, 0, 12, 24, Qt::green);
    const QColor label(20, 20, 20);
    const QImage icon = VeskaArt::outdated(base, label);
    ASSERT_EQ(icon.size(), QSize(24, 24));
    EXPECT_EQ(icon.pixelColor(4, 12), label);
    EXPECT_EQ(icon.pixelColor(16, 20).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(24 - 6 + 2, 3), toQColor(UiTokens::vermilion));
    icon.save(QString::fromStdString((snapshotFolder() / "art-outdated-24.png").string()));

    // A base without a size: 18 x 18, the dot in the same corner.
    const QImage empty = VeskaArt::outdated(QImage(), label);
    ASSERT_EQ(empty.size(), QSize(18, 18));
    EXPECT_EQ(empty.pixelColor(18 - 6 + 2, 3), toQColor(UiTokens::vermilion));
    EXPECT_EQ(empty.pixelColor(2, 10).alpha(), 0);
}

TEST_F(VeskaArtTest, MissingArtworkIsNone) {
    EXPECT_FALSE(VeskaArt::image("NoSuchArtwork", "no-such-icon-anywhere").has_value());
}

}  // namespace
}  // namespace veska
