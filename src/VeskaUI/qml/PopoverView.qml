// The tray popover: status, the update notice, the bubble's problem card, the five latest dictations and the
// menu. Everything it does goes to its models; Escape asks the window to close it.
import QtQuick
import Veska.Ui

Rectangle {
    id: view
    required property QtObject popover
    required property QtObject log
    required property QtObject bubble
    signal dismissed()

    width: 288
    implicitHeight: column.implicitHeight
    height: implicitHeight
    color: Theme.paper
    focus: true
    Keys.onEscapePressed: view.dismissed()
    // The arrows walk every row the keyboard can reach (the update button, the problem card's buttons, the
    // recent dictations, the menu) in the order they show, and wrap at both ends as the desktop's menus do.
    // Before any row has the focus, Down enters at the first and Up at the last. No row handles the arrows
    // itself, so they all come here.
    Keys.onDownPressed: view.stepFocus(true)
    Keys.onUpPressed: view.stepFocus(false)
    function stepFocus(forward) {
        // The rows sit in columns in the order they show, so the Tab chain is that order too; it skips what is
        // hidden (the update button without a notice, the card without a problem).
        const from = view.Window.activeFocusItem
        const start = from !== null && view.holds(from) ? from : view
        const next = start.nextItemInFocusChain(forward)
        if (next !== null && view.holds(next))
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    // Closed, it forgets the row that had the focus, as a menu does: opened again, no row shows the ring and
    // the arrows enter at either end.
    Window.onVisibilityChanged: if (Window.visibility === Window.Hidden) view.forgetFocus()
    function forgetFocus() {
        view.focusedRecent = -1
        view.forceActiveFocus()
    }
    function holds(item) {
        for (let at = item; at !== null; at = at.parent) {
            if (at === view)
                return true
        }
        return false
    }

    // Every change of the log (a copy, and the copied mark's end) makes the recent rows anew, and a row that
    // had the focus goes with it, leaving the focus to the window: the new row in its place takes it back.
    property int focusedRecent: -1
    readonly property Item keyboardFocus: Window.activeFocusItem
    onKeyboardFocusChanged: if (view.focusWasDropped()) Qt.callLater(view.restoreFocus)
    function focusWasDropped() {
        const item = view.Window.activeFocusItem
        return view.focusedRecent >= 0 && (item === null || item === view || item === view.parent)
    }
    function restoreFocus() {
        const row = recentRepeater.itemAt(Math.min(view.focusedRecent, recentRepeater.count - 1))
        if (view.focusWasDropped() && row)
            row.focusRow()
    }

    Shortcut { sequence: "Ctrl+,"; context: Qt.WindowShortcut; onActivated: view.popover.openSettings() }
    Shortcut { sequence: "Ctrl+Q"; context: Qt.WindowShortcut; onActivated: view.popover.quit() }

    Column {
        id: column
        width: parent.width

        // 1. Header
        Rectangle {
            width: parent.width
            height: status.implicitHeight + 20
            color: Theme.sand2
            MicGlyph {
                id: headerGlyph
                objectName: "headerGlyph"
                visible: hasArtwork
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 13; height: 13
                tint: Theme.greyMark
            }
            Text {
                id: status
                objectName: "statusLine"
                x: headerGlyph.visible ? 12 + 13 + 8 : 12; y: 10
                width: parent.width - x - 12
                text: view.popover.statusLine
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
                wrapMode: Text.Wrap
                font: Theme.chromeLabelStrong(); color: Theme.textBody
            }
        }
        ChromeRule {}

        // 2. Update notice
        Rectangle {
            objectName: "outdatedBanner"
            visible: view.popover.outdated
            width: parent.width
            height: visible ? banner.implicitHeight + 24 : 0
            color: Theme.sand2
            Column {
                id: banner
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    width: parent.width
                    text: Theme.uiText("updateNeeded")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.serifSemibold(13); color: Theme.textBody
                }
                Text {
                    objectName: "outdatedMessage"
                    visible: text.length > 0
                    width: parent.width
                    text: view.popover.outdatedMessage
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.serif(12); color: Theme.textBody
                }
                Item {
                    width: parent.width
                    height: getUpdate.implicitHeight
                    BubbleButtonView {
                        id: getUpdate
                        objectName: "getUpdate"
                        anchors.right: parent.right
                        width: implicitWidth; height: implicitHeight
                        label: Theme.uiText("getUpdate")
                        primary: true
                        onClicked: view.popover.openUpdate()
                    }
                }
            }
        }
        ChromeRule { visible: view.popover.outdated }

        // 3. The bubble's problem card
        Rectangle {
            objectName: "problemCard"
            visible: view.bubble.kind === "problem" && view.bubble.hasPresentation
            width: parent.width
            height: visible ? card.implicitHeight + 24 : 0
            color: Theme.sand2
            // As in the bubble: an alert, spoken when it shows.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: view.bubble.presentationTitle !== "" ? view.bubble.presentationTitle
                                                                  : view.bubble.presentationBody
            Accessible.description: view.bubble.presentationTitle !== "" ? view.bubble.presentationBody : ""
            Accessible.ignored: !visible
            Column {
                id: card
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    visible: text.length > 0
                    width: parent.width
                    text: view.bubble.presentationTitle
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.serifSemibold(13); color: Theme.textBody
                }
                Text {
                    width: parent.width
                    text: view.bubble.presentationBody
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.serif(13); color: Theme.textBody
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    visible: view.bubble.presentationButtons.length > 0
                    Repeater {
                        model: view.bubble.presentationButtons
                        BubbleButtonView {
                            required property var modelData
                            required property int index
                            objectName: "cardButton" + index
                            width: implicitWidth; height: implicitHeight
                            label: modelData.label
                            primary: modelData.primary
                            onClicked: view.bubble.clickButton(modelData.button)
                        }
                    }
                }
            }
        }
        ChromeRule { visible: view.bubble.kind === "problem" && view.bubble.hasPresentation }

        // 4. Recent dictations
        Text {
            objectName: "historyEmpty"
            visible: view.log.recent.count === 0
            width: parent.width
            padding: 12
            text: Theme.uiText("historyEmpty")
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            font: Theme.chromeHelp(); color: Theme.textMuted
        }
        Column {
            objectName: "recentRows"
            visible: view.log.recent.count > 0
            width: parent.width
            topPadding: 4; bottomPadding: 4
            Repeater {
                id: recentRepeater
                model: view.log.recent
                Column {
                    required property var modelData
                    required property int index
                    width: parent.width
                    function focusRow() { recentItem.forceActiveFocus(Qt.TabFocusReason) }
                    Item {
                        visible: index > 0
                        width: parent.width; height: 1
                        Rectangle { x: 12; width: parent.width - 24; height: 1; color: Theme.rule }
                    }
                    Item {
                        id: recentItem
                        objectName: "recent" + index
                        width: parent.width
                        height: recentRow.implicitHeight
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.preview
                        Accessible.onPressAction: view.log.copy(modelData.id)
                        activeFocusOnTab: true
                        onActiveFocusChanged: if (activeFocus) view.focusedRecent = index
                        Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) view.log.copy(modelData.id) }
                        Keys.onReturnPressed: view.log.copy(modelData.id)
                        Keys.onEnterPressed: view.log.copy(modelData.id)
                        DictationRow {
                            id: recentRow
                            width: parent.width
                            entry: modelData
                            log: view.log
                            preview: true
                        }
                        FocusRing { inset: 2; radius: 4 }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.log.copy(modelData.id)
                        }
                    }
                }
            }
        }
        ChromeRule {}

        // 5. Menu
        Column {
            width: parent.width
            topPadding: 4; bottomPadding: 4
            MenuRow {
                id: openLogRow
                objectName: "openLog"
                label: Theme.uiText("actionDictations")
                onClicked: view.popover.openLog()
            }
            MenuRow {
                id: settingsRow
                objectName: "openSettings"
                label: Theme.uiText("actionSettings")
                hint: "Ctrl+,"
                onClicked: view.popover.openSettings()
            }
        }
        ChromeRule {}
        Column {
            width: parent.width
            topPadding: 4; bottomPadding: 4
            MenuRow {
                id: quitRow
                objectName: "quit"
                label: Theme.uiText("quitVeska")
                hint: "Ctrl+Q"
                onClicked: view.popover.quit()
            }
        }
    }

    // The edge, over the rim: without it the popover merges with a light window under it.
    Rectangle {
        objectName: "popoverEdge"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.3)
    }
}
