// A checkbox of the settings window in the chrome label font; `toggled` carries the new value, the caller
// writes it through the store and the box follows the stored value.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

CheckBox {
    id: box
    signal toggledTo(bool value)
    font: Theme.chromeLabel()
    padding: 0
    spacing: 6
    indicator: Rectangle {
        x: box.leftPadding
        y: box.topPadding + (box.availableHeight - height) / 2
        implicitWidth: 15
        implicitHeight: 15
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
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        textFormat: Text.PlainText
        font: box.font
        color: Theme.textBody
        opacity: box.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
    onClicked: {
        const wanted = checked
        toggledTo(wanted)
    }
}
