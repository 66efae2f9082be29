// The head of a settings section: the name in capitals, small mono type, widely spaced, muted.
import QtQuick
import Veska.Ui

Text {
    property string title
    text: title.toUpperCase()
    textFormat: Text.PlainText
    Accessible.role: Accessible.Heading
    Accessible.name: title
    Accessible.ignored: !visible
    font: {
        const f = Theme.font("SourceCodePro-Regular", 10.5)
        f.letterSpacing = 1.4
        return f
    }
    color: Theme.textMuted
}
