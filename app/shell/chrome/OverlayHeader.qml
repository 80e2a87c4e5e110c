import QtQuick
import QtQuick.Layouts
import Quillory

// A panel's header: Back, the panel's icon and title, optional trailing controls, and an
// optional muted subtitle of up to two lines.
ColumnLayout {
    id: header

    property string title: ""
    property string icon: "sparkle"
    property string subtitle: ""
    property bool showBack: true
    // Trailing controls, placed after the title.
    default property alias trailing: trailingRow.data

    signal back()

    spacing: 2

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        OverlayIconButton {
            objectName: "overlay-back"
            visible: header.showBack
            iconName: "arrow_back"
            tip: "Back"
            onClicked: header.back()
        }
        OverlayIconBadge {
            icon: header.icon
        }
        Text {
            objectName: "overlay-title"
            Layout.fillWidth: true
            text: header.title
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.palette.onSurface
            font.pixelSize: Math.round(16 * Theme.textScale)
            font.weight: Font.DemiBold
        }
        Row {
            id: trailingRow
            spacing: 2
        }
    }

    Text {
        objectName: "overlay-subtitle"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: header.subtitle.length > 0
        text: header.subtitle
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: 2
        color: Theme.palette.onSurfaceVariant
        font.pixelSize: Math.round(12 * Theme.textScale)
    }
}
