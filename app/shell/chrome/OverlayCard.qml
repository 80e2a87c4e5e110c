import QtQuick
import Quillory

// A rounded, outlined box. Highlighted cards are tinted with the primary container colour;
// a tappable card reacts as a whole.
Rectangle {
    id: card

    property real spacing: 12
    property bool highlighted: false
    property bool tappable: false
    default property alias content: column.data

    signal tapped()

    implicitWidth: column.implicitWidth + 2 * spacing
    implicitHeight: column.implicitHeight + 2 * spacing
    radius: 14
    border.width: 1
    border.color: Theme.palette.outlineVariant
    color: highlighted
        ? Qt.rgba(Theme.palette.primaryContainer.r, Theme.palette.primaryContainer.g, Theme.palette.primaryContainer.b, 0.28)
        : (tapArea.containsMouse && tappable ? Theme.palette.surfaceContainer : Theme.palette.surfaceContainerLow)

    Column {
        id: column
        x: card.spacing
        y: card.spacing
        width: card.width - 2 * card.spacing
        spacing: 8
    }

    MouseArea {
        id: tapArea
        anchors.fill: parent
        enabled: card.tappable
        hoverEnabled: card.tappable
        cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.tapped()
        z: -1
    }
}
