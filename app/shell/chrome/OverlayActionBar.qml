import QtQuick
import QtQuick.Layouts
import Quillory

// The bar at a panel's foot that holds its actions (run, replace, copy): it stays in view
// while the panel's body above it scrolls. Its children stack top to bottom.
Rectangle {
    id: bar

    default property alias content: column.data

    implicitHeight: column.implicitHeight + 20
    color: Theme.palette.surface

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.palette.outlineVariant
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8
    }
}
