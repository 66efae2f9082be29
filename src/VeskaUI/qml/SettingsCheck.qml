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
