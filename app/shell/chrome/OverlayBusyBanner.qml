import QtQuick
import Quillory

// A tinted strip with a spinner and the busy label while active; nothing otherwise.
Rectangle {
    id: banner

    property string label: ""
    property bool active: false

    visible: active
    implicitHeight: active ? busyLabel.implicitHeight + 16 : 0
    implicitWidth: busyLabel.implicitWidth + 24
    radius: 12
    color: Qt.rgba(Theme.palette.primaryContainer.r, Theme.palette.primaryContainer.g, Theme.palette.primaryContainer.b, 0.45)

    OverlayBusyLabel {
        id: busyLabel
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        label: banner.label
        spinner: true
        color: Theme.palette.onPrimaryContainer
    }
}
