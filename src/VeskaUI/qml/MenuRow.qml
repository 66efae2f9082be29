// A row of the tray menu: the whole padded row takes clicks and turns sand while pressed.
import QtQuick
import Veska.Ui

Rectangle {
    id: row
    property alias label: text.text
    // The keyboard shortcut shown at the right end, if any.
    property string hint
    signal clicked()

    width: parent ? parent.width : implicitWidth
    implicitWidth: text.implicitWidth + 24
    implicitHeight: text.implicitHeight + 12
    color: area.pressed ? Theme.sand : "transparent"
    Accessible.role: Accessible.MenuItem
    Accessible.name: text.text
    Accessible.ignored: !visible
    Accessible.onPressAction: row.clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) row.clicked() }
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    Text {
        id: text
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font: Theme.chromeLabel()
        color: Theme.textBody
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: row.hint.length > 0
        text: row.hint
        textFormat: Text.PlainText
        font: Theme.mono(11)
        color: Theme.textMuted
    }
    FocusRing { inset: 2; radius: 4 }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
