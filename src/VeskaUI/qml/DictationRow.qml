// One dictation: the time and application on the left, latency and uncertain count (or "Copied") on the right,
// then the text: a one-line preview in the tray popover, the full selectable text with uncertain words
// underlined in the log window.
import QtQuick
import Veska.Ui

Column {
    id: row
    required property var entry
    required property QtObject log
    property bool preview: false

    spacing: 3
    leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
    Accessible.role: Accessible.ListItem
    Accessible.name: row.preview ? row.entry.preview : row.entry.text

    Item {
        width: row.width - 24
        height: Math.max(left.implicitHeight, right.implicitHeight)
        Text {
            id: left
            objectName: "leftMeta"
            width: parent.width - right.implicitWidth - 8
            elide: Text.ElideRight
            text: row.entry.leftMeta
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            font: Theme.mono(10.5); color: Theme.textMuted
        }
        Text {
            id: right
            objectName: "rightMeta"
            anchors.right: parent.right
            text: row.entry.copied ? Theme.uiText("copied") : row.entry.rightMeta
            textFormat: Text.PlainText
            // "Copied" is the copy's only answer: as an alert, a screen reader speaks it.
            Accessible.role: row.entry.copied ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            font: Theme.mono(10.5)
            color: row.entry.copied ? Theme.copiedLabel : Theme.textMuted
        }
    }
    Text {
        objectName: "previewText"
        visible: row.preview
        width: row.width - 24
        text: row.entry.preview
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font: Theme.serif(13); color: Theme.textBody
    }
    TextEdit {
        id: full
        objectName: "fullText"
        visible: !row.preview
        width: row.width - 24
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: row.preview ? "" : row.entry.text
        font: Theme.serif(13); color: Theme.textBody
        selectionColor: Theme.sand
        selectedTextColor: Theme.textBody
        Component.onCompleted: if (!row.preview) row.log.underlineUncertain(full.textDocument, row.entry.id)
    }
}
