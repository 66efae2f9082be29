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

    // Tab runs Copy, Delete of each entry in the list's order (the delegates' own order changes as the list
    // scrolls and recycles them), wrapping at the ends; the entry taking the focus is scrolled into view.
    function focusEntry(row, which) {
        if (list.count === 0)
            return false
        const wrapped = (row + list.count) % list.count
        list.positionViewAtIndex(wrapped, ListView.Contain)
        const entry = list.itemAtIndex(wrapped)
        if (!entry)
            return false
        entry.focusButton(which)
        return true
    }
    // A change of the log (a copy, the copied mark's end, a delete) can make the entries anew, and a button
    // that had the focus takes it with it: the new entry in its place takes it back when nothing else has it.
    // After a delete from the keyboard the focus goes to the Copy of the entry now in that place (or of the last).
    property int focusedEntry: -1
    property string focusedButton: "copy"
    function focusWasDropped() {
        const item = view.Window.activeFocusItem
        return item === null || !item.activeFocusOnTab
    }
    function removeEntry(id, row, fromKeyboard) {
        if (fromKeyboard)
            view.focusedButton = "copy"
        view.log.remove(id)
        if (fromKeyboard)
            Qt.callLater(view.focusEntryAfterRemoval, row)
    }
    function focusEntryAfterRemoval(row) {
        if (list.count > 0 && view.focusWasDropped())
            view.focusEntry(Math.min(row, list.count - 1), "copy")
    }

    Text {
        objectName: "historyEmpty"
        visible: view.log.entries.length === 0
        anchors.centerIn: parent
        text: Theme.uiText("historyEmpty")
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        font: Theme.serif(14); color: Theme.textMuted
    }

    ListView {
        id: list
        objectName: "entries"
        visible: view.log.entries.length > 0
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.log.entries
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        delegate: Column {
            required property var modelData
            required property int index
            width: ListView.view.width
            function focusButton(which) {
                (which === "copy" ? copyButton : deleteButton).forceActiveFocus(Qt.TabFocusReason)
            }
            Component.onCompleted: if (index === view.focusedEntry && view.focusWasDropped())
                focusButton(view.focusedButton)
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
                        id: copyButton
                        objectName: "copy" + index
                        onActiveFocusChanged: if (activeFocus) {
                            view.focusedEntry = index
                            view.focusedButton = "copy"
                            list.positionViewAtIndex(index, ListView.Contain)
                        }
                        Keys.onBacktabPressed: (event) => { event.accepted = view.focusEntry(index - 1, "delete") }
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: Theme.uiText("actionCopy")
                        onClicked: view.log.copy(modelData.id)
                    }
                    ChromeButton {
                        id: deleteButton
                        objectName: "delete" + index
                        onActiveFocusChanged: if (activeFocus) {
                            view.focusedEntry = index
                            view.focusedButton = "delete"
                            list.positionViewAtIndex(index, ListView.Contain)
                        }
                        Keys.onTabPressed: (event) => { event.accepted = view.focusEntry(index + 1, "copy") }
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: "\u2715"
                        accent: true
                        Accessible.name: Theme.uiText("deleteEntry")
                        onClicked: view.removeEntry(modelData.id, index, activeFocus)
                    }
                }
            }
            ChromeRule {}
        }
    }
}
