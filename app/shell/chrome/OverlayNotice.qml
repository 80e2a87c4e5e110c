import QtQuick
import QtQuick.Layouts
import Quillory

// A notice the user should not miss (no language model connected, for example): tinted,
// rounded, with an info mark.
Rectangle {
    id: notice

    property string text: ""

    implicitHeight: row.implicitHeight + 20
    radius: 12
    color: Theme.palette.primaryContainer
    border.color: Theme.palette.primary
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        OverlayIcon {
            Layout.alignment: Qt.AlignTop
            name: "info"
            size: 18
            color: Theme.palette.onPrimaryContainer
        }
        Text {
            Layout.fillWidth: true
            text: notice.text
            wrapMode: Text.Wrap
            color: Theme.palette.onPrimaryContainer
            font.pixelSize: Math.round(13 * Theme.textScale)
        }
    }
}
