// A small mono line under the text (status, note, "Click to copy"); wraps instead of cutting.
import QtQuick
import Veska.Ui

Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.mono(BubbleMetrics.metaSize)
    color: Theme.textMuted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: !visible
}
