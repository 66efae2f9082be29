// The global-shortcut card: the kind, the key combination with its recorder, and the kind's hint.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

SettingsCard {
    id: card
    required property QtObject settings
    objectName: "shortcutCard"
    title: Theme.uiText("settingsShortcut")
    spacing: 8

    Column {
        spacing: 4
        Repeater {
            model: card.settings.shortcutKinds
            SettingsRadio {
                required property string modelData
                required property int index
                objectName: "shortcutKind" + index
                visible: card.settings.shortcutKindsOffered[index] === true
                text: modelData
                checked: card.settings.shortcutKind === index
                onClicked: card.settings.shortcutKind = index
            }
        }
    }
    Row {
        visible: card.settings.shortcutKind === 0
        spacing: 8
        Rectangle {
            objectName: "keycap"
            anchors.verticalCenter: parent.verticalCenter
            width: keycapText.implicitWidth + 12
            height: keycapText.implicitHeight + 4
            radius: 3
            color: Theme.paper
            border.width: 1
            border.color: Theme.rule2
            Accessible.role: Accessible.StaticText
            Accessible.name: keycapText.text
            Text {
                id: keycapText
                anchors.centerIn: parent
                text: card.settings.comboDisplay
                textFormat: Text.PlainText
                font: Theme.mono(11); color: Theme.textBody
            }
        }
        ChromeButton {
            objectName: "shortcutChange"
            anchors.verticalCenter: parent.verticalCenter
            label: card.settings.recording ? Theme.uiText("cancel") : Theme.uiText("shortcutChange")
            onClicked: card.settings.recording ? card.settings.stopRecording() : card.settings.startRecording()
        }
    }
    Text {
        objectName: "shortcutRecording"
        visible: card.settings.shortcutKind === 0 && card.settings.recording
        text: Theme.uiText("shortcutRecording")
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font: Theme.chromeHelp(); color: Theme.textMuted
    }
    Text {
        objectName: "shortcutMessage"
        visible: card.settings.shortcutKind === 0 && text.length > 0
        width: parent.width
        text: card.settings.shortcutMessage
        textFormat: Text.PlainText
        // A refusal comes while the user types, eyes elsewhere: the alert role has a screen reader speak it.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        Accessible.ignored: !visible
        wrapMode: Text.Wrap
        font: Theme.chromeLabel(); color: Theme.textBody
    }
    Text {
        objectName: "shortcutHint"
        width: parent.width
        text: card.settings.shortcutHint
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        wrapMode: Text.Wrap
        font: Theme.chromeHelp(); color: Theme.textMuted
    }
}
