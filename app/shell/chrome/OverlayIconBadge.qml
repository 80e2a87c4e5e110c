import QtQuick
import Quillory

// An icon on a rounded, tinted square.
Rectangle {
    property string icon: "sparkle"
    property color tint: Theme.palette.primary

    implicitWidth: 30
    implicitHeight: 30
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)

    OverlayIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: 16
        color: parent.tint
    }
}
