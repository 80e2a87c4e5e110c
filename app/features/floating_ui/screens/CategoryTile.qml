import QtQuick
import QtQuick.Layouts
import Quillory

// One category of the main menu: its icon in a tinted square beside the label, and the
// subtitle below on up to two lines. Tapping it opens the category.
Rectangle {
    id: tile

    property string label: ""
    property string subtitle: ""
    property string icon: "sparkle"

    signal tapped()

    radius: 14
    border.width: 1
    border.color: Theme.palette.outlineVariant
    color: area.pressed ? Theme.palette.surfaceContainerHigh
         : area.containsMouse ? Theme.palette.surfaceContainer : Theme.palette.surfaceContainerLow
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: subtitle
    Accessible.onPressAction: tile.tapped()

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            OverlayIconBadge {
                implicitWidth: 26
                implicitHeight: 26
                icon: tile.icon
            }
            Text {
                objectName: "tile-label"
                Layout.fillWidth: true
                text: tile.label
                elide: Text.ElideRight
                maximumLineCount: 1
                // A long label gets a little smaller rather than cut.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(10 * Theme.textScale)
                color: Theme.palette.onSurface
                font.pixelSize: Math.round(13 * Theme.textScale)
                font.weight: Font.DemiBold
            }
        }
        // Two lines, broken between words, so that a subtitle is read whole.
        Text {
            objectName: "tile-subtitle"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: tile.subtitle
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
            verticalAlignment: Text.AlignTop
            color: Theme.palette.onSurfaceVariant
            font.pixelSize: Math.round(11 * Theme.textScale)
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
}
