// A confirmation over the settings window: title, message and two buttons. Any way of closing it other than
// the confirming button reports `dismissed`.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

Dialog {
    id: alert
    property string message
    property string confirmLabel
    property string cancelLabel
    signal confirmed()
    signal dismissed()
    property bool confirming: false
    // Puts the confirming button first (left) instead of last.
    property bool confirmFirst: false
    // Whether the model wants the alert up. Not bound to `visible`: closing reports `dismissed`, the model
    // answers with a change, and that change would re-enter a binding on `visible` while the popup is still
    // closing. The popup follows the wish once the change that set it is over.
    property bool shown: false
    onShownChanged: Qt.callLater(alert.followShown)
    Component.onCompleted: alert.followShown()
    function followShown() {
        if (shown && !visible)
            open()
        else if (!shown && visible)
            close()
    }

    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: 360
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The alert holds the keyboard while open (Escape reaches it, Tab stays among its buttons) and starts on
    // the button that changes nothing.
    focus: true
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Closed, it gives the focus back to the control that had it (the choice or button that asked).
    property Item focusBefore: null
    onAboutToShow: focusBefore = body.Window.activeFocusItem
    padding: 16
    background: Rectangle { color: Theme.paper; radius: 8; border.color: Theme.rule2; border.width: 1 }
    header: Text {
        objectName: "alertTitle"
        text: alert.title
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font: Theme.chromeLabelStrong()
        color: Theme.textBody
        padding: 16
        bottomPadding: 0
        wrapMode: Text.Wrap
    }
    contentItem: Column {
        id: body
        width: alert.availableWidth
        spacing: 14
        Text {
            objectName: "alertMessage"
            width: parent.width
            text: alert.message
            visible: text.length > 0
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            font: Theme.chromeHelp()
            color: Theme.textBody
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            layoutDirection: alert.confirmFirst ? Qt.RightToLeft : Qt.LeftToRight
            ChromeButton {
                id: cancelButton
                objectName: "alertCancel"
                label: alert.cancelLabel
                onClicked: alert.close()
            }
            ChromeButton {
                objectName: "alertConfirm"
                label: alert.confirmLabel
                accent: true
                onClicked: { alert.confirming = true; alert.close() }
            }
        }
    }
    onClosed: {
        if (focusBefore !== null)
            focusBefore.forceActiveFocus(Qt.OtherFocusReason)
        focusBefore = null
        if (confirming) { confirming = false; confirmed() } else { dismissed() }
    }
}
