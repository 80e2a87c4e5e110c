import QtQuick
import QtQuick.Layouts
import Quillory

// A dialog of the personal tools panel, drawn inside the panel: the floating window takes
// clicks only on the orb and the panel, so a dialog must not reach past the panel's edge.
// A dimmed ground covers the panel; the card holds the title, the content and the buttons.
Rectangle {
    id: dialog

    property string title: ""
    property bool shown: false
    default property alias content: body.data
    property alias buttons: actions.buttons

    visible: shown
    color: Qt.rgba(0, 0, 0, 0.32)
    z: 10
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    // Clicks on the ground stay with the dialog.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    OverlayCard {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 14
        color: Theme.palette.surface

        Text {
            width: parent.width
            text: dialog.title
            elide: Text.ElideRight
            color: Theme.palette.onSurface
            font.pixelSize: Math.round(16 * Theme.textScale)
            font.weight: Font.DemiBold
        }
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 8
        }
        OverlayActions {
            id: actions
            width: parent.width
        }
    }
}
