// The popover's shadow, in an input-transparent window of its own just under the popover and larger by the
// margin on every side. The shadow falls on `backdrop`, a picture of the screen taken before either window
// showed, so it needs no compositor.
import QtQuick
import Veska.Ui

SoftShadow {
    objectName: "popoverShadow"
    blur: 10
    offsetY: 3
    color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.24)
}
