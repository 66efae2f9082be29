// A problem-card button: filled ink when primary, accent letters when destructive, paper otherwise.
import QtQuick
import Veska.Ui

Rectangle {
    id: button
    property string label
    property bool primary: false
    property bool destructive: false
    signal clicked()

    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 8
    radius: 4
    antialiasing: true
    color: primary ? Theme.ink : Theme.paper
    opacity: area.pressed ? 0.8 : 1
    border.width: 1
    border.color: primary ? Theme.ink : Theme.rule2
    Accessible.role: Accessible.Button
    Accessible.name: label

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font: Theme.mono(12)
        color: button.primary ? Theme.paper : (button.destructive ? Theme.textAccent : Theme.textBody)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
