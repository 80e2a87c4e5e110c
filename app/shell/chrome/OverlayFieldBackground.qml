import QtQuick
import Quillory

// The filled, rounded ground of the text fields and drop-downs.
Rectangle {
    property bool focused: false

    implicitWidth: 120
    implicitHeight: 40
    radius: 12
    color: Theme.palette.surfaceContainer
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.palette.primary : Theme.palette.outlineVariant
}
