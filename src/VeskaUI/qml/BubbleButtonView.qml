// A problem-card button: filled ink when primary, accent letters when destructive, paper otherwise.
import QtQuick
import Veska.Ui

Item {
    id: button
    property string label
    property bool primary: false
    property bool destructive: false
    // False in the bubble, whose window never takes the keyboard focus (the user's field must keep it): there
    // the button answers the accessibility Press action only and stays out of the Tab chain.
    property bool takesFocus: true
    signal clicked()

    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 8
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.ignored: !visible
    Accessible.onPressAction: button.clicked()
    activeFocusOnTab: takesFocus
    Accessible.focusable: takesFocus
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    // Only the face dims while pressed; the label and the border stay.
    Rectangle {
        anchors.fill: parent
        radius: 4
        antialiasing: true
        color: button.primary ? Theme.ink : Theme.paper
        opacity: area.pressed ? 0.8 : 1
    }
    Rectangle {
        anchors.fill: parent
        radius: 4
        antialiasing: true
        color: "transparent"
        border.width: 1
        border.color: button.primary ? Theme.ink : Theme.rule2
    }

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font: Theme.mono(12)
        color: button.primary ? Theme.paper : (button.destructive ? Theme.textAccent : Theme.textBody)
    }
    FocusRing {}
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
