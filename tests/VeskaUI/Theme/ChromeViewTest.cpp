/*
 * Builds a small QML scene from inline source, shows it in a QQuickView and checks both the saved
 * picture and the properties of the items in it. The component creates the root item, the view
 * displays it, and the pixels are read only after a frame was drawn and the picture written and
 * reloaded.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

#include "TestSupport/GuiTestSuite.h"
#include "TestSupport/SnapshotImage.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {
namespace {

class ChromeViewTest : public testkit::GuiTestSuite {};

// The chrome pieces the windows and the tray menu share, rendered together for a look.
TEST_F(ChromeViewTest, ChromePiecesRender) {
    QQmlComponent component(engine().get());
    component.setData(R"(
        import QtQuick
        import Veska.Ui
        Rectangle {
            width: 260; height: column.implicitHeight + 24
            color: Theme.paper
            Column {
                id: column
                x: 12; y: 12; width: 236; spacing: 8
                SectionTitle { objectName: "title"; title: "Privacy <b>" }
                ChromeRule {}
                MenuRow { objectName: "row"; label: "Settings…" }
                Row {
                    spacing: 8
                    ChromeButton { label: "Copy log" }
                    ChromeButton { objectName: "accent"; label: "Delete all"; accent: true }
                }
            }
        })",
                      QUrl(QStringLiteral("qrc:/veska/qml/ChromePreview.qml")));
    // Errors in the inline QML surface here with their text, before create() would return null.
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQuickView view(engine().get(), nullptr);
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr);
    view.setContent(component.url(), &component, root);
    view.show();
    drawnFrame(view);
    const QImage picture = testkit::snapshotImage(view, snapshotFolder() / "chrome.png");
    // A picture that was not written comes back null with an empty size, so this stops the test
    // before a pixel is read.
    ASSERT_EQ(picture.size(), testkit::devicePixelSize(view));
    // By default a QQuickView takes the size of its root item, here the Rectangle's 260.
    EXPECT_EQ(view.width(), 260);
    // The paper in the margin around the column; the title and the accent button drawn on it.
    EXPECT_TRUE(testkit::opaqueNear(picture.pixelColor(4, 4), UiTokens::paper));
    const auto* title = root->findChild<QQuickItem*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    // One colour would mean bare paper, so a second one proves that the title was painted.
    EXPECT_GT(testkit::coloursIn(picture, testkit::placeInPicture(picture, *title)), 1);
    const auto* accent = root->findChild<QQuickItem*>(QStringLiteral("accent"));
    ASSERT_NE(accent, nullptr);
    EXPECT_GT(testkit::coloursIn(picture, testkit::placeInPicture(picture, *accent)), 1);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("PRIVACY <B>"));
    // 0 is Text.PlainText, so the <b> in the title is shown as letters and not read as markup.
    EXPECT_EQ(title->property("textFormat").toInt(), 0);
}

}  // namespace
}  // namespace veska
