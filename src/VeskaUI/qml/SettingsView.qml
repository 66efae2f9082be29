// The settings window's content: ten cards in one column over a SettingsModel. Every control shows the stored
// value and writes through the model; nothing is applied later. `scrolls` false lays the whole column out at
// its natural height (for pictures of it).
import QtQuick
import QtQuick.Controls.Basic
import Veska.Ui

Rectangle {
    id: view
    required property QtObject settings
    property bool scrolls: true

    width: 580
    height: scrolls ? 440 : cards.implicitHeight + 36
    color: Theme.paper

    function scrollTo(anchor) {
        if (anchor === "privacy" && scrolls) {
            scrollAnimation.to = Math.min(privacyCard.y + 18, Math.max(0, flick.contentHeight - flick.height))
            scrollAnimation.restart()
        }
    }
    Connections {
        target: view.settings
        function onScrollRequested(anchor) { view.scrollTo(anchor) }
    }
    // The control that takes the keyboard focus is scrolled into view, with room for its ring and a little of
    // what surrounds it.
    readonly property Item keyboardFocus: Window.activeFocusItem
    onKeyboardFocusChanged: {
        const item = view.keyboardFocus
        let inside = item
        while (inside !== null && inside !== cards)
            inside = inside.parent
        if (!view.scrolls || inside === null)
            return
        const top = item.mapToItem(cards, 0, 0).y + cards.y - 24
        const bottom = top + item.height + 48
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, Math.max(0, flick.contentHeight - flick.height))
    }

    Flickable {
        id: flick
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: cards.implicitHeight + 36
        interactive: view.scrolls
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: view.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        NumberAnimation on contentY { id: scrollAnimation; running: false; duration: 250; easing.type: Easing.InOutQuad }

        Column {
            id: cards
            x: 18; y: 18
            width: view.width - 36
            spacing: 14

            // 1. Permissions
            SettingsCard {
                objectName: "permissionsCard"
                title: Theme.uiText("sectionPermissions")
                spacing: 0
                Repeater {
                    model: view.settings.permissions
                    Column {
                        required property var modelData
                        required property int index
                        visible: modelData.shown
                        width: parent.width
                        Item {
                            visible: index > 0
                            width: parent.width; height: 13
                            ChromeRule { anchors.verticalCenter: parent.verticalCenter }
                        }
                        Item {
                            width: parent.width
                            height: Math.max(texts.implicitHeight, state.implicitHeight)
                            Column {
                                id: texts
                                width: parent.width - state.width - 12
                                spacing: 2
                                Text {
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: !visible
                                    font: Theme.chromeLabel(); color: Theme.textBody
                                }
                                Text {
                                    width: parent.width
                                    text: modelData.why
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: !visible
                                    wrapMode: Text.Wrap
                                    font: Theme.chromeHelp(); color: Theme.textMuted
                                }
                            }
                            Item {
                                id: state
                                // Granted; or never grantable here, saying why; or the request where asking can
                                // change something; else nothing.
                                readonly property string mode: modelData.granted ? "granted"
                                    : (modelData.ungrantable !== "" ? "ungrantable"
                                       : (modelData.requestable ? "request" : "none"))
                                readonly property Item shown: mode === "granted" ? grantedText
                                    : (mode === "ungrantable" ? ungrantableText : (mode === "request" ? openButton : null))
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: mode === "ungrantable" ? ungrantableText.width : (shown ? shown.implicitWidth : 0)
                                implicitHeight: shown ? shown.implicitHeight : 0
                                width: implicitWidth; height: implicitHeight
                                Text {
                                    id: grantedText
                                    visible: state.mode === "granted"
                                    text: modelData.grantedState
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: modelData.title + ": " + text
                                    Accessible.ignored: !visible
                                    font: Theme.mono(11); color: Theme.textMuted
                                }
                                Text {
                                    id: ungrantableText
                                    objectName: "ungrantablePermission" + index
                                    visible: state.mode === "ungrantable"
                                    // At most two fifths of the row, so the title and its reason keep their room.
                                    width: Math.min(implicitWidth, view.width * 0.4)
                                    text: modelData.ungrantable
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: modelData.title + ": " + text
                                    Accessible.ignored: !visible
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignRight
                                    font: Theme.mono(11); color: Theme.textMuted
                                }
                                ChromeButton {
                                    id: openButton
                                    objectName: "openPermission" + index
                                    visible: state.mode === "request"
                                    label: Theme.uiText("permNeeded")
                                    Accessible.description: modelData.title
                                    onClicked: view.settings.openPermission(index)
                                }
                            }
                        }
                    }
                }
            }

            // 2. Global shortcut
            ShortcutCard { settings: view.settings }

            // 3. Insertion
            SettingsCard {
                title: Theme.uiText("sectionInsert")
                SettingsCheck {
                    objectName: "insertToggle"
                    text: Theme.uiText("insertToggle")
                    checked: view.settings.insertIntoFocusedField
                    onToggledTo: (value) => { view.settings.insertIntoFocusedField = value }
                }
                Text {
                    width: parent.width
                    text: Theme.uiText("insertHelp")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.chromeHelp(); color: Theme.textMuted
                }
            }

            // 4. Integrations
            SettingsCard {
                visible: view.settings.wordRouteOffered
                title: Theme.uiText("integrationsSection")
                SettingsCheck {
                    objectName: "wordToggle"
                    text: Theme.uiText("wordToggle")
                    checked: view.settings.wordDirect
                    onToggledTo: (value) => { view.settings.wordDirect = value }
                }
                SettingsCheck {
                    objectName: "wordMarkToggle"
                    x: 18
                    text: Theme.uiText("wordMarkToggle")
                    enabled: view.settings.wordDirect
                    checked: view.settings.wordMarkUncertain
                    onToggledTo: (value) => { view.settings.wordMarkUncertain = value }
                }
            }

            // 5. Languages
            SettingsCard {
                title: Theme.uiText("settingsLangs")
                spacing: 8
                Text {
                    width: parent.width
                    text: Theme.uiText("settingsLangsHelp")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.chromeLabel(); color: Theme.textBody
                }
                Grid {
                    objectName: "languageGrid"
                    columns: 4
                    spacing: 6
                    width: parent.width
                    Repeater {
                        model: view.settings.languages
                        SettingsCheck {
                            required property var modelData
                            objectName: "language-" + modelData.code
                            width: (parent.width - 18) / 4
                            text: modelData.name
                            checked: modelData.chosen
                            enabled: modelData.enabled
                            onToggledTo: view.settings.toggleLanguage(modelData.code)
                        }
                    }
                }
                Text {
                    objectName: "languagesAuto"
                    visible: view.settings.noLanguageChosen
                    text: Theme.uiText("langsAuto")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    font: Theme.chromeHelp(); color: Theme.textMuted
                }
            }

            // 6. Privacy & network
            SettingsCard {
                id: privacyCard
                objectName: "privacyCard"
                title: Theme.uiText("sectionPrivacy")
                spacing: 8
                Text {
                    text: Theme.uiText("storageLabel")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    font: Theme.chromeLabel(); color: Theme.textBody
                }
                Column {
                    spacing: 4
                    Repeater {
                        model: view.settings.storageOptions
                        SettingsRadio {
                            required property string modelData
                            required property int index
                            objectName: "storage" + index
                            text: modelData
                            checked: view.settings.storageIndex === index
                            onClicked: view.settings.pickStorage(index)
                        }
                    }
                }
                Text {
                    width: parent.width
                    text: Theme.uiText("privacyNote")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.chromeHelp(); color: Theme.textMuted
                }
                Row {
                    spacing: 8
                    ChromeButton {
                        objectName: "exportButton"
                        label: Theme.uiText("exportLog")
                        onClicked: view.settings.exportData()
                    }
                    ChromeButton {
                        objectName: "deleteRecordings"
                        visible: view.settings.keepsAudio
                        accent: true
                        label: Theme.uiText("deleteAllRecordings")
                        onClicked: view.settings.deleteAllRecordings()
                    }
                }
            }

            // 7. On-screen surfaces
            SettingsCard {
                SettingsCheck {
                    objectName: "touchBarToggle"
                    visible: view.settings.touchBarAvailable
                    text: Theme.uiText("touchBarButton")
                    checked: view.settings.touchBarButton
                    onToggledTo: (value) => { view.settings.touchBarButton = value }
                }
                SettingsCheck {
                    objectName: "showMicToggle"
                    text: Theme.uiText("showMicOnScreen")
                    enabled: view.settings.showMicEditable
                    checked: view.settings.showMicOnScreen
                    Accessible.description: showMicNote.visible ? showMicNote.text : ""
                    onToggledTo: (value) => { view.settings.showMicOnScreen = value }
                }
                // Greyed and ticked says nothing of why: the mic is the only way to dictate by pointer here.
                Text {
                    id: showMicNote
                    objectName: "showMicNote"
                    visible: !view.settings.showMicEditable && !view.settings.touchBarAvailable
                    width: parent.width
                    text: Theme.uiText("showMicAlwaysNote")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.chromeHelp(); color: Theme.textMuted
                }
            }

            // 8. Start at login
            SettingsCard {
                SettingsCheck {
                    objectName: "loginToggle"
                    text: Theme.uiText("settingsLogin")
                    checked: view.settings.startAtLogin
                    onToggledTo: (value) => { view.settings.startAtLogin = value }
                }
            }

            // 9. Advanced
            SettingsCard {
                title: Theme.uiText("sectionAdvanced")
                Text {
                    text: Theme.uiText("serverLabel")
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    font: Theme.chromeLabel(); color: Theme.textBody
                }
                TextField {
                    objectName: "serverField"
                    width: parent.width
                    font: Theme.mono(12)
                    color: Theme.textBody
                    text: view.settings.serverDraft
                    Accessible.name: Theme.uiText("serverLabel")
                    background: Rectangle {
                        radius: 4
                        color: Theme.paper
                        // The ring of the other controls, drawn as the field's own edge while it has the focus.
                        border.width: parent.activeFocus ? 2 : 1
                        border.color: parent.activeFocus ? Theme.ink : Theme.rule2
                    }
                    onTextEdited: view.settings.serverDraft = text
                    onAccepted: view.settings.commitServer()
                }
                Text {
                    width: parent.width
                    objectName: "serverFooter"
                    text: view.settings.serverFooter
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    wrapMode: Text.Wrap
                    font: Theme.chromeHelp(); color: Theme.textMuted
                }
            }

            // 10. Maintenance
            SettingsCard {
                Item {
                    width: parent.width
                    height: copyLogButton.implicitHeight
                    ChromeButton {
                        id: copyLogButton
                        objectName: "veska.settings.copyLog"
                        label: view.settings.logCopied ? Theme.uiText("copied") : Theme.uiText("copyLog")
                        onClicked: view.settings.copyLog()
                    }
                    ChromeButton {
                        objectName: "veska.settings.resetPermissions"
                        visible: view.settings.resetOffered
                        anchors.right: parent.right
                        label: Theme.uiText("resetPermissions")
                        onClicked: view.settings.requestReset()
                    }
                }
            }
        }
    }

    SettingsAlert {
        id: storageAlert
        objectName: "storageAlert"
        title: Theme.uiText("storageDeleteTitle")
        message: view.settings.storageAlertMessage
        confirmLabel: Theme.uiText("storageDeleteNow")
        cancelLabel: Theme.uiText("cancel")
        confirmFirst: true
        shown: view.settings.storagePending
        onConfirmed: view.settings.confirmStorage()
        onDismissed: view.settings.cancelStorage()
    }
    SettingsAlert {
        id: resetAlert
        objectName: "resetAlert"
        title: Theme.uiText("resetPermissionsTitle")
        message: Theme.uiText("resetPermissionsBody")
        confirmLabel: Theme.uiText("resetPermissionsConfirm")
        cancelLabel: Theme.uiText("cancel")
        shown: view.settings.confirmingReset
        onConfirmed: view.settings.confirmReset()
        onDismissed: view.settings.cancelReset()
    }
}
