import QtQuick
import QtQuick.Layouts
import Quillory

// A tappable card with an icon badge, a title and an optional subtitle.
OverlayCard {
    id: tile

    property string title: ""
    property string subtitle: ""
    property string icon: "sparkle"

    tappable: true
    Accessible.role: Accessible.Button
    Accessible.name: title

    RowLayout {
        width: parent.width
        spacing: 10
        OverlayIconBadge {
            icon: tile.icon
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: tile.title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.palette.onSurface
                font.pixelSize: Math.round(14 * Theme.textScale)
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.palette.onSurfaceVariant
                font.pixelSize: Math.round(12 * Theme.textScale)
            }
        }
        OverlayIcon {
            name: "chevron_right"
            size: 16
            color: Theme.palette.onSurfaceVariant
        }
    }
}
