// The on-screen microphone: a 56-point disc with its look (colours, the recording pulse, the finishing spinner),
// the glyph and the elapsed time in the band below. The C++ base takes the pointer on the disc only and carries
// the look and the motions' values; this file only draws them. Every change of the look arrives as one
// notification, so all parts switch in the same frame, and an unchanged look never restarts an animation.
// Circles are MicRing pictures painted once per look: a frame of the pulse or the spinner moves pictures and
// strokes no path.
import QtQuick
import Veska.Ui

MicViewBase {
    id: root
    objectName: "micView"
    width: 80
    height: 94

    readonly property real centre: 40
    readonly property real radius: 27

    Accessible.role: Accessible.Button
    Accessible.name: root.accessibilityLabel
    Accessible.description: root.toolTip
    Accessible.focusable: false
    // Its actions, Press and ShowMenu, are MicAccessible's: this type has no menu action to offer.

    HoverHandler {
        onHoveredChanged: root.hoverAt(hovered && root.contains(point.position),
                                       root.mapToGlobal(point.position))
    }

    SoftShadow {
        objectName: "discShadow"
        visible: root.drawsShadow
        x: 12 - margin
        y: 12 - margin
        width: 56 + 2 * margin
        height: 56 + 2 * margin
        margin: 16
        radius: 28
        blur: 8
        offsetY: 4
        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.18)
    }

    // The ring that leaves the disc's outline while recording. Hidden and stopped at once for any other look.
    // Stroked once into a cached picture; each frame (at most 30 a second) only scales and fades that picture.
    MicRing {
        id: pulse
        objectName: "pulse"
        x: 12
        y: 12
        width: 56
        height: 56
        visible: root.pulseShown
        antialiasing: true
        smooth: true
        transformOrigin: Item.Center
        strokeColor: Theme.vermilion
        strokeWidth: 2
        scale: root.pulseScale
        opacity: root.pulseOpacity
    }
    Timer {
        id: pulseAnimation
        objectName: "pulseAnimation"
        interval: root.pulseFrameInterval
        repeat: true
        triggeredOnStart: true
        running: root.pulseShown
        onTriggered: root.advanceMotion()
    }

    MicRing {
        objectName: "circle"
        x: 12
        y: 12
        width: 56
        height: 56
        // Where the window is cut to the disc, smoothed edge pixels would blend with black.
        antialiasing: root.drawsShadow
        fillColor: root.circleFill
        strokeColor: root.circleStroke
        strokeWidth: 2
    }

    Item {
        objectName: "spinner"
        x: root.centre - 17
        y: root.centre - 17
        width: 34
        height: 34
        visible: root.spinnerShown

        MicRing {
            objectName: "spinnerTrack"
            anchors.fill: parent
            antialiasing: true
            strokeColor: Theme.rule
            strokeWidth: 2
        }
        // A quarter of the track, turning clockwise once every 0.9 s.
        MicRing {
            id: spinnerArc
            objectName: "spinnerArc"
            anchors.fill: parent
            antialiasing: true
            smooth: true
            transformOrigin: Item.Center
            strokeColor: Theme.vermilion
            strokeWidth: 2
            sweepAngle: 90
            roundCap: true
            rotation: root.spinnerRotation
        }
        Timer {
            id: spinAnimation
            objectName: "spinAnimation"
            interval: root.frameInterval
            repeat: true
            triggeredOnStart: true
            running: root.spinnerShown
            onTriggered: root.advanceMotion()
        }
    }

    MicGlyph {
        objectName: "glyph"
        x: 28
        y: 28
        width: 24
        height: 24
        visible: root.glyphShown
        tint: root.glyphTint
    }

    // Where windows cannot be translucent the band around the text would paint black, so the text gets a
    // background of its own there (the window is cut to the disc and this).
    Rectangle {
        objectName: "timerBackground"
        visible: root.timerShown && !root.drawsShadow
        x: 16
        y: 74
        width: 48
        height: 16
        radius: 4
        color: Theme.ground
    }
    Text {
        id: timer
        objectName: "timer"
        x: 0
        y: 74
        width: root.width
        height: 16
        visible: root.timerShown
        text: root.timerText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: Theme.font("SourceCodePro-Medium", 12)
        color: Theme.textAccent
        Accessible.ignored: true
    }
}
