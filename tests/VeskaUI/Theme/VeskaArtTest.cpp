#include "VeskaUI/Theme/VeskaArt.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <string>
#include <utility>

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

// The panel's colour is unknown to a tray icon: on a light and on a dark panel alike, a good part of the icon
// must differ clearly in brightness from the panel around it.
TEST_F(VeskaArtTest, TrayIconReadsOnLightAndDarkPanels) {
    const std::optional<QImage> plain = VeskaArt::menuBar();
    const std::optional<QImage> outdated = VeskaArt::menuBarOutdated(toQColor(UiTokens::ink));
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(outdated.has_value());
    struct Panel {
        const char* name;
        QColor color;
    };
    const Panel panels[] = {{"light", QColor(0xf2, 0xf2, 0xf2)},
                            {"mid grey", QColor(0x80, 0x80, 0x80)},
                            {"dark", QColor(0x30, 0x30, 0x30)},
                            {"black", QColor(0x10, 0x10, 0x10)}};
    for (const auto& [iconName, icon] : {std::pair{"plain", *plain}, std::pair{"outdated", *outdated}}) {
        for (const Panel& panel : panels) {
            SCOPED_TRACE(std::string(iconName) + " on " + panel.name);
            QImage shown(icon.size(), QImage::Format_RGB32);
            shown.fill(panel.color);
            QPainter(&shown).drawImage(QPoint(0, 0), icon);
            shown.save(QString::fromStdString(
                (snapshotFolder() / ("tray-" + std::string(iconName) + "-" + panel.name + ".png")).string()));
            int distinct = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    if (std::abs(qGray(shown.pixel(x, y)) - qGray(panel.color.rgb())) >= 90) {
                        ++distinct;
                    }
                }
            }
            EXPECT_GE(distinct, 30);
        }
    }
}

TEST_F(VeskaArtTest, MissingArtworkIsNone) {
    EXPECT_FALSE(VeskaArt::image("NoSuchArtwork", "no-such-icon-anywhere").has_value());
}

}  // namespace
}  // namespace veska
