// A row of the tray menu: the whole padded row takes clicks and turns sand while pressed.
import QtQuick
import Veska.Ui

Rectangle {
    id: row
    property alias label: text.text
    signal clicked()

    width: parent ? parent.width : implicitWidth
    implicitWidth: text.implicitWidth + 24
    implicitHeight: text.implicitHeight + 12
    color: area.pressed ? Theme.sand : "transparent"
    Accessible.role: Accessible.MenuItem
    Accessible.name: text.text

    Text {
        id: text
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font: Theme.chromeLabel()
        color: Theme.textBody
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
