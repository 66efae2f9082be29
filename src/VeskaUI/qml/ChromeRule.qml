// The 1-pixel hairline between sections of the popover and entries of the log.
import QtQuick
import Veska.Ui

Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.rule
}
