// A checkbox of the settings window in the chrome label font. A click reports the wanted value through
// `toggledTo`; the caller writes it through the store and binds `checked` to the stored value, so the box always
// shows what is stored. (Drawn here rather than with Quick Controls, whose buttons leak their accessibility
// objects in Qt 6.4 when an accessibility bus is active.)
import QtQuick
import Veska.Ui

Item {
    id: box
    property string text
    property bool checked: false
    signal clicked()
    signal toggledTo(bool value)

    implicitWidth: label.x + label.implicitWidth
    implicitHeight: Math.max(mark.height, label.implicitHeight)
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.ignored: !visible
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: activate()
    Accessible.onPressAction: activate()
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) activate() }
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    function activate() {
        if (enabled) clicked()
    }
    // The box never sets its own value: it asks for the other one and shows what gets stored.
    onClicked: toggledTo(!checked)

    Rectangle {
        id: mark
        anchors.verticalCenter: parent.verticalCenter
        width: 15; height: 15
        radius: 3
        color: box.checked ? Theme.ink : Theme.paper
        border.width: 1
        border.color: box.checked ? Theme.ink : Theme.textMuted
        opacity: box.enabled ? 1 : 0.4
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "\u2713"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.paper
        }
    }
    Text {
        id: label
        x: mark.width + 6
        width: Math.max(0, box.width - x)
        anchors.verticalCenter: parent.verticalCenter
        text: box.text
        textFormat: Text.PlainText
        font: Theme.chromeLabel()
        color: Theme.textBody
        opacity: box.enabled ? 1 : 0.45
        wrapMode: Text.Wrap
    }
    FocusRing { inset: -4; radius: 4 }
    MouseArea {
        anchors.fill: parent
        enabled: box.enabled
        onClicked: box.activate()
    }
}
