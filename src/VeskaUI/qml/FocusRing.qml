// The keyboard focus ring: a 2-pixel ink outline around its parent, shown only while `target` has the active
// focus. `inset` negative draws it outside the parent's edge (small buttons), positive inside (rows that span
// their window). Takes no clicks and is not in the accessibility tree.
import QtQuick
import Veska.Ui

Rectangle {
    property Item target: parent
    property real inset: -3

    anchors.fill: parent
    anchors.margins: inset
    radius: 6
    antialiasing: true
    color: "transparent"
    border.width: 2
    border.color: Theme.ink
    visible: target !== null && target.activeFocus
}
