// One choice of a radio group of the settings window, in the chrome label font.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

RadioButton {
    id: radio
    font: Theme.chromeLabel()
    padding: 0
    spacing: 6
    contentItem: Text {
        leftPadding: radio.indicator.width + radio.spacing
        text: radio.text
        textFormat: Text.PlainText
        font: radio.font
        color: Theme.textBody
        verticalAlignment: Text.AlignVCenter
    }
}
