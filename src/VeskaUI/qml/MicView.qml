// The on-screen microphone: a 56-point disc with its look (colours, the recording pulse, the finishing spinner),
// the glyph and the elapsed time in the band below. The C++ base takes the pointer on the disc only and carries
// the look; this file only draws it. Every change of the look arrives as one notification, so all parts switch
// in the same frame, and an unchanged look never restarts an animation.
import QtQuick
import QtQuick.Shapes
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
    Accessible.onPressAction: root.accessibilityPress()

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
    Shape {
        id: pulse
        objectName: "pulse"
        x: 12
        y: 12
        width: 56
        height: 56
        visible: root.pulseShown
        antialiasing: true
        transformOrigin: Item.Center
        ShapePath {
            fillColor: "transparent"
            strokeColor: Theme.vermilion
            strokeWidth: 2
            PathAngleArc { centerX: 28; centerY: 28; radiusX: 27; radiusY: 27; startAngle: 0; sweepAngle: 360 }
        }
    }
    ParallelAnimation {
        id: pulseAnimation
        objectName: "pulseAnimation"
        running: root.pulseShown
        loops: Animation.Infinite
        NumberAnimation {
            target: pulse; property: "scale"; from: 1.0; to: 1.32; duration: 1600
            easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: pulse; property: "opacity"; from: 0.55; to: 0; duration: 1600
            easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    Shape {
        objectName: "circle"
        anchors.fill: parent
        // Where the window is cut to the disc, smoothed edge pixels would blend with black.
        antialiasing: root.drawsShadow
        ShapePath {
            fillColor: root.circleFill
            strokeColor: root.circleStroke
            strokeWidth: 2
            PathAngleArc {
                centerX: root.centre; centerY: root.centre; radiusX: root.radius; radiusY: root.radius
                startAngle: 0; sweepAngle: 360
            }
        }
    }

    Item {
        objectName: "spinner"
        x: root.centre - 17
        y: root.centre - 17
        width: 34
        height: 34
        visible: root.spinnerShown

        Shape {
            objectName: "spinnerTrack"
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: Theme.rule
                strokeWidth: 2
                PathAngleArc { centerX: 17; centerY: 17; radiusX: 16; radiusY: 16; startAngle: 0; sweepAngle: 360 }
            }
        }
        // A quarter of the track, turning clockwise once every 0.9 s.
        Shape {
            id: spinnerArc
            objectName: "spinnerArc"
            anchors.fill: parent
            antialiasing: true
            transformOrigin: Item.Center
            ShapePath {
                fillColor: "transparent"
                strokeColor: Theme.vermilion
                strokeWidth: 2
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 17; centerY: 17; radiusX: 16; radiusY: 16; startAngle: 0; sweepAngle: 90 }
            }
        }
        NumberAnimation {
            id: spinAnimation
            objectName: "spinAnimation"
            target: spinnerArc
            property: "rotation"
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.spinnerShown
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
