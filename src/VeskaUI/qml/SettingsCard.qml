// One card of the settings window: an optional section title above the content, on sand with a hairline edge.
import QtQuick
import Veska.Ui

Rectangle {
    id: card
    property string title
    default property alias content: body.data
    property alias spacing: body.spacing

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 28
    radius: 6
    antialiasing: true
    color: Theme.sand2
    border.width: 1
    border.color: Theme.rule2
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Accessible.ignored: !visible

    Column {
        id: column
        x: 14; y: 14
        width: card.width - 28
        spacing: 10
        SectionTitle { visible: card.title.length > 0; title: card.title }
        Column {
            id: body
            width: parent.width
            spacing: 6
        }
    }
}
