// The dictation-log window's content: every entry, newest first, with its full text (selectable, uncertain
// words underlined), Copy and Delete, a rule after each; the empty-state text when there is none.
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

Rectangle {
    id: view
    required property QtObject log

    implicitWidth: 520
    implicitHeight: 480
    color: Theme.paper

    Text {
        objectName: "historyEmpty"
        visible: view.log.entries.count === 0
        anchors.centerIn: parent
        text: Theme.uiText("historyEmpty")
        textFormat: Text.PlainText
        font: Theme.serif(14); color: Theme.textMuted
    }

    ListView {
        id: list
        objectName: "entries"
        visible: view.log.entries.count > 0
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.log.entries
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        delegate: Column {
            required property var modelData
            required property int index
            width: ListView.view.width
            Item {
                width: parent.width
                height: Math.max(entryRow.implicitHeight, buttons.implicitHeight + 8)
                DictationRow {
                    id: entryRow
                    objectName: "entry" + index
                    width: parent.width - buttons.width - 20
                    entry: modelData
                    log: view.log
                }
                Column {
                    id: buttons
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    y: 8
                    spacing: 6
                    ChromeButton {
                        objectName: "copy" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: Theme.uiText("actionCopy")
                        onClicked: view.log.copy(modelData.id)
                    }
                    ChromeButton {
                        objectName: "delete" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: "\u2715"
                        accent: true
                        Accessible.name: Theme.uiText("deleteEntry")
                        onClicked: view.log.remove(modelData.id)
                    }
                }
            }
            ChromeRule {}
        }
    }
}
