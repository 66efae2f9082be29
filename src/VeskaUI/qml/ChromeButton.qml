// A small button of the settings and log windows: mono label, paper face, hairline border.
import QtQuick
import Veska.Ui

Item {
    id: button
    property alias label: text.text
    property bool accent: false
    signal clicked()

    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 10
    Accessible.role: Accessible.Button
    Accessible.name: text.text
    Accessible.ignored: !visible
    Accessible.onPressAction: button.clicked()
    // A stop of the window's Tab chain; Space, Return and Enter press it as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 4
        antialiasing: true
        color: Theme.paper
        opacity: area.pressed ? 0.7 : 1
    }
    Rectangle {
        anchors.fill: parent
        radius: 4
        antialiasing: true
        color: "transparent"
        border.width: 1
        border.color: Theme.rule2
    }
    Text {
        id: text
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font: Theme.mono(11.5)
        color: button.accent ? Theme.textAccent : Theme.textBody
    }
    FocusRing {}
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
