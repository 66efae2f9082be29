// One choice of a radio group of the settings window, in the chrome label font.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

RadioButton {
    id: radio
    font: Theme.chromeLabel()
    padding: 0
    spacing: 6
    indicator: Rectangle {
        x: radio.leftPadding
        y: radio.topPadding + (radio.availableHeight - height) / 2
        implicitWidth: 15
        implicitHeight: 15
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
    contentItem: Text {
        leftPadding: radio.indicator.width + radio.spacing
        text: radio.text
        textFormat: Text.PlainText
        font: radio.font
        color: Theme.textBody
        verticalAlignment: Text.AlignVCenter
    }
}
