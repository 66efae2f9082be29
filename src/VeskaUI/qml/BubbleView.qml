// The floating bubble: the take's status and live text, the final text with its note, or a problem card.
// Everything shown comes from the store; every text from outside is plain text. The transparent margin around
// the bubble holds its shadow and takes no clicks.
import QtQuick
import QtQuick.Controls.Basic as Controls
import Veska.Ui

Item {
    id: root
    objectName: "bubbleRoot"

    required property BubbleStore store
    // The pointer entered or left the bubble (not its margin).
    signal hoverChanged(bool hovered)
    // Off where windows cannot be translucent: the margin would paint black, so the panel shows the bubble alone.
    property bool drawsShadow: true

    readonly property real margin: BubbleMetrics.shadowMargin
    readonly property real bodyWidth: store.width - BubbleMetrics.paddingLeading - BubbleMetrics.paddingTrailing
    readonly property real cardWidth: bodyWidth - BubbleMetrics.closeSpace
    readonly property string kind: store.kind
    readonly property bool showsHeader: kind === "live" || kind === "final" || kind === "copied" || kind === "inserted"

    // The live box's last line count, kept while the live text is empty again within one live stretch. The
    // service's final arrives as a rendering with no live text, some moments before the take completes: without
    // this the box would collapse under "Finishing…" and the bubble shrink, then regrow with the final text. A
    // reconnection's cleared interim text is held the same way until the replay brings the text back.
    property int heldLiveLines: 0
    onKindChanged: if (kind !== "live") heldLiveLines = 0

    implicitWidth: bubble.width + 2 * margin
    implicitHeight: bubble.height + 2 * margin

    function boxHeight(lines, maxLines) {
        const shown = Math.min(lines, maxLines)
        return shown >= 1 ? shown * BubbleMetrics.lineHeight - BubbleMetrics.bodySpacing + 1 : 0
    }

    SoftShadow {
        visible: root.drawsShadow && root.kind !== "hidden"
        anchors.fill: parent
        margin: root.margin
        radius: 6
        blur: 17
        offsetY: -10
        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.1)
    }

    Rectangle {
        id: bubble
        objectName: "bubble"
        visible: root.kind !== "hidden"
        x: root.margin
        y: root.margin
        width: root.store.width
        height: column.implicitHeight
        radius: 6
        color: Theme.bubbleSurface
        Accessible.role: Accessible.Grouping
        // A final waiting here is copied by a click; a screen reader gets the same through the Press action,
        // the final as the name to tell what it copies.
        Accessible.name: root.kind === "final" ? root.store.text : ""
        Accessible.description: root.kind === "final" ? Theme.uiText("actionCopy") : ""
        Accessible.onPressAction: root.store.clickBody()

        HoverHandler {
            onHoveredChanged: root.hoverChanged(hovered)
        }

        MouseArea {
            objectName: "bodyArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onClicked: root.store.clickBody()
        }

        Column {
            id: column
            width: parent.width
            spacing: 0

            Rectangle {
                id: header
                objectName: "header"
                visible: root.showsHeader
                width: parent.width
                height: 22
                radius: 6
                color: Theme.sand
                // Square the lower corners: only the bubble's own top corners are round.
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.height / 2
                    color: parent.color
                }
                Text {
                    id: headerLeft
                    objectName: "headerLeft"
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.store.headerLeft
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    font: Theme.mono(BubbleMetrics.metaSize)
                    color: Theme.textMuted
                }
                Text {
                    objectName: "headerRight"
                    anchors.right: parent.right
                    anchors.rightMargin: 12 + (root.store.showsClose ? 12 + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - headerLeft.width - 24 - 8
                                    - (root.store.showsClose ? 20 : 0))
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    text: root.store.headerRight
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                    font: Theme.mono(BubbleMetrics.metaSize)
                    color: Theme.textMuted
                }
            }
            Rectangle {
                visible: root.showsHeader
                width: parent.width
                height: 1
                color: Theme.rule
            }

            Column {
                id: body
                objectName: "body"
                x: BubbleMetrics.paddingLeading
                width: root.bodyWidth
                topPadding: BubbleMetrics.paddingTop
                bottomPadding: BubbleMetrics.paddingBottom
                spacing: 7

                // live: the status, then the growing text following the speech
                // The status and the card's sentence are read out by screen readers (and by the desktop tests).
                MetaLine {
                    objectName: "liveStatus"
                    visible: root.kind === "live"
                    width: root.bodyWidth
                    text: root.store.status
                    Accessible.role: Accessible.StaticText
                    Accessible.name: visible ? text : ""
                }
                Flickable {
                    id: liveBox
                    objectName: "liveText"
                    readonly property int lines: liveText.lineCount
                    readonly property bool hasText: root.store.hasLiveText
                    visible: root.kind === "live" && (hasText || root.heldLiveLines > 0)
                    width: root.bodyWidth
                    height: root.boxHeight(hasText ? lines : root.heldLiveLines, BubbleMetrics.liveLines)
                    onLinesChanged: if (lines > 0 && root.kind === "live") root.heldLiveLines = lines
                    clip: true
                    interactive: false
                    contentWidth: width
                    contentHeight: liveText.implicitHeight
                    // Kept at the end: the last lines are the ones being spoken.
                    contentY: Math.max(0, contentHeight - height)
                    BodyText {
                        id: liveText
                        width: liveBox.width
                        Accessible.role: Accessible.StaticText
                        // The runs joined, made by the item when read: not rebuilt from the transcript per update.
                        Accessible.name: accessibleText
                        Accessible.ignored: !visible
                        height: implicitHeight
                        font: Theme.serif(BubbleMetrics.bodySize)
                        lineHeight: BubbleMetrics.lineHeight
                        // One value from the store to the item: the transcript never becomes script strings.
                        live: root.store.liveText
                        committedColor: Theme.textBody
                        tentativeColor: Theme.textTentative
                    }
                }

                // final, copied, inserted: the text with its uncertain words underlined
                Flickable {
                    id: finalBox
                    objectName: "finalText"
                    readonly property int lines: finalText.lineCount
                    readonly property bool overflows: lines > BubbleMetrics.finalLines
                    visible: (root.kind === "final" && !root.store.wordBusy) || root.kind === "copied"
                             || root.kind === "inserted"
                    width: root.bodyWidth
                    height: root.boxHeight(lines, BubbleMetrics.finalLines)
                    clip: true
                    interactive: overflows
                    boundsBehavior: Flickable.StopAtBounds
                    contentWidth: width
                    contentHeight: finalText.implicitHeight
                    Controls.ScrollBar.vertical: finalScrollBar
                    BodyText {
                        id: finalText
                        width: finalBox.width
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.store.text
                        Accessible.ignored: !visible
                        height: implicitHeight
                        font: Theme.serif(BubbleMetrics.bodySize)
                        lineHeight: BubbleMetrics.lineHeight
                        underlineColor: Theme.unsure
                        runs: {
                            const segments = root.store.finalRuns
                            if (segments.length === 0)
                                return [{ text: root.store.text, color: Theme.textBody, underline: false }]
                            return segments.map(s => ({ text: s.text, color: Theme.textBody, underline: s.uncertain }))
                        }
                    }
                }
                MetaLine {
                    objectName: "wordBusy"
                    visible: root.kind === "final" && root.store.wordBusy
                    width: root.bodyWidth
                    text: Theme.uiText("wordBusy")
                }
                MetaLine {
                    objectName: "finalNote"
                    visible: root.kind === "final" && !root.store.wordBusy && root.store.hasFinalNote
                    width: root.bodyWidth
                    text: root.store.finalNote
                }
                MetaLine {
                    objectName: "clickToCopy"
                    visible: root.kind === "final" && !root.store.wordBusy
                    width: root.bodyWidth
                    text: Theme.uiText("clickToCopy")
                }
                MetaLine {
                    objectName: "copiedLine"
                    visible: root.kind === "copied"
                    width: root.bodyWidth
                    color: Theme.copiedLabel
                    text: Theme.uiText("copied")
                    Accessible.role: Accessible.AlertMessage
                }
                MetaLine {
                    objectName: "insertedStatus"
                    visible: root.kind === "inserted"
                    width: root.bodyWidth
                    text: root.store.status
                }

                // noText, problem: the card
                Column {
                    id: card
                    objectName: "problemCard"
                    visible: (root.kind === "noText" || root.kind === "problem") && root.store.hasPresentation
                    width: root.cardWidth
                    spacing: 7
                    // The card comes without the focus (the user stays in their field): as an alert, a screen
                    // reader speaks it when it shows.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: root.store.presentationTitle !== "" ? root.store.presentationTitle
                                                                         : root.store.presentationBody
                    Accessible.description: root.store.presentationTitle !== "" ? root.store.presentationBody : ""
                    Accessible.ignored: !visible
                    Text {
                        objectName: "cardTitle"
                        visible: root.store.presentationTitle !== ""
                        width: root.cardWidth
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: root.store.presentationTitle
                        font: Theme.serifSemibold(BubbleMetrics.bodySize)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                        color: Theme.textBody
                    }
                    Text {
                        objectName: "cardBody"
                        width: root.cardWidth
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: root.store.presentationBody
                        font: Theme.serif(BubbleMetrics.bodySize)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                        lineHeightMode: Text.FixedHeight
                        lineHeight: BubbleMetrics.lineHeight
                        color: Theme.textBody
                    }
                    // A Flow, so a row too wide for a narrow bubble continues on the next line instead of
                    // running past the edge.
                    Flow {
                        objectName: "cardButtons"
                        width: root.cardWidth
                        visible: root.store.presentationButtons.length > 0
                        topPadding: 2
                        spacing: 8
                        Repeater {
                            model: root.store.presentationButtons
                            delegate: BubbleButtonView {
                                required property var modelData
                                objectName: "button-" + modelData.label
                                label: modelData.label
                                primary: modelData.primary
                                destructive: modelData.destructive
                                takesFocus: false
                                onClicked: root.store.clickButton(modelData.button)
                            }
                        }
                    }
                }
            }
        }

        // The final text's scroll bar stands in the trailing padding, beside the text: inside the text box it
        // would cover the ends of the lines.
        Controls.ScrollBar {
            id: finalScrollBar
            objectName: "finalScrollBar"
            visible: finalBox.visible && finalBox.overflows
            x: body.x + root.bodyWidth + (BubbleMetrics.paddingTrailing - width) / 2
            y: column.y + body.y + finalBox.y
            width: 8
            height: finalBox.height
            padding: 1
            policy: finalBox.overflows ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AlwaysOff
        }

        // The hairline border over everything, inside the edge.
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: Theme.rule2
        }

        Item {
            id: closeButton
            objectName: "closeButton"
            visible: root.store.showsClose
            width: 22
            height: 22
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: 2
            Accessible.role: Accessible.Button
            Accessible.name: Theme.uiText("close")
            Accessible.onPressAction: root.store.clickClose()
            Accessible.focusable: false
            Accessible.ignored: !visible
            Repeater {
                model: [45, -45]
                Rectangle {
                    required property int modelData
                    anchors.centerIn: parent
                    width: 8
                    height: 1.4
                    radius: 0.7
                    antialiasing: true
                    rotation: modelData
                    color: Theme.textMuted
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.store.clickClose()
            }
        }
    }
}
