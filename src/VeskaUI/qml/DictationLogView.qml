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
    // that had the focus goes with its entry, leaving the focus to the window: the entry now in that place (or
    // the last) takes it back. After a delete from the keyboard it goes to that entry's Copy. A button also goes
    // when the user scrolls its entry away (wheel, scroll bar): that focus is kept in the list instead, never
    // pulling the view back, and the next Tab or Shift+Tab returns to the entry.
    property int focusedEntry: -1
    property string focusedButton: "copy"
    property bool focusParked: false
    readonly property Item keyboardFocus: Window.activeFocusItem
    onKeyboardFocusChanged: if (view.focusWasDropped()) Qt.callLater(view.restoreFocus)
    function focusWasDropped() {
        const item = view.Window.activeFocusItem
        // The list is a focus scope: a lost delegate leaves the focus to it, and it hands it on to the new
        // delegate of its current row.
        return view.focusedEntry >= 0 && (item === null || item === list || item === view || item === view.parent
                                          || item.parent === list.contentItem)
    }
    // Whether the entry's place is in the view: a change of the rows leaves it there, a scroll takes it away.
    function entryInView(row) {
        const top = list.indexAt(1, list.contentY + 1)
        const bottom = list.indexAt(1, list.contentY + list.height - 1)
        return row >= (top < 0 ? 0 : top) && row <= (bottom < 0 ? list.count - 1 : bottom)
    }
    function restoreFocus() {
        if (!view.focusWasDropped() || list.count === 0 || view.focusParked)
            return
        const row = Math.min(view.focusedEntry, list.count - 1)
        if (view.entryInView(row))
            view.focusEntry(row, view.focusedButton)
        else
            view.focusParked = true
    }
    function resumeFocus() {
        view.focusParked = false
        return view.focusEntry(Math.min(view.focusedEntry, list.count - 1), view.focusedButton)
    }
    function removeEntry(id, fromKeyboard) {
        if (fromKeyboard)
            view.focusedButton = "copy"
        view.log.remove(id)
    }

    Text {
        objectName: "historyEmpty"
        visible: view.log.entries.count === 0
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
        visible: view.log.entries.count > 0
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Room under the last entry for its buttons' focus ring, which the list's clip would cut.
        bottomMargin: 6
        model: view.log.entries
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        Keys.onTabPressed: (event) => { event.accepted = view.focusParked && view.resumeFocus() }
        Keys.onBacktabPressed: (event) => { event.accepted = view.focusParked && view.resumeFocus() }
        delegate: Column {
            required property var modelData
            required property int index
            width: ListView.view.width
            function focusButton(which) {
                (which === "copy" ? copyButton : deleteButton).forceActiveFocus(Qt.TabFocusReason)
            }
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
                            view.focusParked = false
                            view.focusedEntry = index
                            view.focusedButton = "copy"
                            list.positionViewAtIndex(index, ListView.Contain)
                        }
                        Keys.onBacktabPressed: (event) => { event.accepted = view.focusEntry(index - 1, "delete") }
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: Theme.uiText("actionCopy")
                        // Sixty buttons share the name: the entry's text tells which one this is.
                        Accessible.description: modelData.text
                        onClicked: view.log.copy(modelData.id)
                    }
                    ChromeButton {
                        id: deleteButton
                        objectName: "delete" + index
                        onActiveFocusChanged: if (activeFocus) {
                            view.focusParked = false
                            view.focusedEntry = index
                            view.focusedButton = "delete"
                            list.positionViewAtIndex(index, ListView.Contain)
                        }
                        Keys.onTabPressed: (event) => { event.accepted = view.focusEntry(index + 1, "copy") }
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: "\u2715"
                        accent: true
                        Accessible.name: Theme.uiText("deleteEntry")
                        Accessible.description: modelData.text
                        onClicked: view.removeEntry(modelData.id, activeFocus)
                    }
                }
            }
            ChromeRule {}
        }
    }
}
