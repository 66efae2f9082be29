// One choice of a radio group of the settings window, in the chrome label font. A click reports `clicked`; the
// caller binds `checked` to the stored choice. (Drawn here rather than with Quick Controls, whose buttons leak
// their accessibility objects in Qt 6.4 when an accessibility bus is active.)
import QtQuick
import Veska.Ui

Item {
    id: radio
    property string text
    property bool checked: false
    signal clicked()

    implicitWidth: label.x + label.implicitWidth
    implicitHeight: Math.max(dot.height, label.implicitHeight)
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.ignored: !visible
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.onToggleAction: if (enabled) clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat && enabled) clicked() }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    // The arrows move the choice within the group, as Linux toolkits do: the next shown choice takes the focus
    // and is chosen, wrapping at the ends.
    readonly property bool isSettingsRadio: true
    Keys.onDownPressed: moveChoice(1)
    Keys.onRightPressed: moveChoice(1)
    Keys.onUpPressed: moveChoice(-1)
    Keys.onLeftPressed: moveChoice(-1)
    function moveChoice(step) {
        const siblings = radio.parent.children
        const group = []
        let at = -1
        for (let i = 0; i < siblings.length; ++i) {
            const sibling = siblings[i]
            if (sibling.isSettingsRadio !== true || !sibling.visible || !sibling.enabled)
                continue
            if (sibling === radio)
                at = group.length
            group.push(sibling)
        }
        if (at < 0 || group.length < 2)
            return
        const next = group[(at + step + group.length) % group.length]
        next.forceActiveFocus(Qt.TabFocusReason)
        next.clicked()
    }

    Rectangle {
        id: dot
        anchors.verticalCenter: parent.verticalCenter
        width: 15; height: 15
        radius: 7.5
        color: Theme.paper
        border.width: 1
        border.color: radio.checked ? Theme.ink : Theme.textMuted
        Rectangle {
            anchors.centerIn: parent
            width: 7; height: 7; radius: 3.5
            visible: radio.checked
            color: Theme.ink
        }
    }
    Text {
        id: label
        x: dot.width + 6
        anchors.verticalCenter: parent.verticalCenter
        text: radio.text
        textFormat: Text.PlainText
        font: Theme.chromeLabel()
        color: Theme.textBody
    }
    FocusRing { inset: -4; radius: 4 }
    MouseArea {
        anchors.fill: parent
        enabled: radio.enabled
        onClicked: radio.clicked()
    }
}
