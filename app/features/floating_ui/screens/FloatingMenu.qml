import QtQuick
import QtQuick.Layouts
import Quillory

// The main menu: header, the "Ask Quillory" row, the selection on one line, chips for the
// personal and the recommended tools, and the eight category tiles.
Item {
    id: menu
    objectName: "floating-menu"

    property QuilloryApp app

    MenuViewModel {
        id: vm
        app: menu.app
    }

    component Chip: Rectangle {
        id: chip
        property string label: ""
        signal tapped()
        implicitWidth: chipText.implicitWidth + 24
        implicitHeight: 34
        radius: 10
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: chip.tapped()
        border.width: 1
        border.color: Theme.palette.outlineVariant
        color: chipArea.containsMouse ? Theme.palette.surfaceContainerHigh : Theme.palette.surfaceContainer
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            color: Theme.palette.onSurface
            font.pixelSize: Math.round(12 * Theme.textScale)
        }
        MouseArea {
            id: chipArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: chip.tapped()
        }
    }

    // A row of chips that scrolls sideways; while more chips lie beyond the right edge, the
    // row fades out there with an arrow, so that a cut-off chip reads as "more".
    component ChipRow: ListView {
        id: row
        property string prefix: ""
        readonly property bool more: contentWidth > width + 1 && !atXEnd
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        visible: count > 0
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: Component {
            Chip {
                required property string toolId
                required property string title
                objectName: row.prefix + toolId
                label: title
                onTapped: vm.openTool(toolId)
            }
        }

        Rectangle {
            objectName: row.objectName + "-more"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 40
            visible: row.more
            z: 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(Theme.palette.surface.r, Theme.palette.surface.g, Theme.palette.surface.b, 0) }
                GradientStop { position: 0.6; color: Theme.palette.surface }
            }
            OverlayIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 16
                color: Theme.palette.onSurfaceVariant
            }
            MouseArea {
                anchors.fill: parent
                onClicked: row.contentX = Math.min(row.contentX + row.width * 0.6, row.contentWidth - row.width)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        OverlayHeader {
            Layout.fillWidth: true
            title: "Quillory"
            icon: "sparkle"
            showBack: false

            OverlayIconButton {
                objectName: "menu-my-tools"
                iconName: "apps"
                tip: "My tools"
                onClicked: vm.openPersonalApps()
            }
            OverlayIconButton {
                objectName: "menu-settings"
                iconName: "settings"
                tip: "Settings"
                onClicked: vm.openSettings()
            }
            OverlayIconButton {
                objectName: "menu-close"
                iconName: "close"
                tip: "Close menu"
                onClicked: vm.close()
            }
        }

        Rectangle {
            objectName: "menu-ask"
            Layout.fillWidth: true
            implicitHeight: 38
            radius: 19
            color: askArea.containsMouse ? Theme.palette.surfaceContainerHigh : Theme.palette.surfaceContainer
            border.width: 1
            border.color: Theme.palette.outlineVariant
            Accessible.role: Accessible.Button
            Accessible.name: "Ask Quillory"
            Accessible.onPressAction: vm.openPalette()

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                OverlayIcon {
                    name: "search"
                    size: 16
                    color: Theme.palette.onSurfaceVariant
                }
                Text {
                    Layout.fillWidth: true
                    text: "Ask Quillory"
                    elide: Text.ElideRight
                    color: Theme.palette.onSurfaceVariant
                    font.pixelSize: Math.round(13 * Theme.textScale)
                }
            }
            MouseArea {
                id: askArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: vm.openPalette()
            }
        }

        // The shortcut the desktop refused: said where the user looks when it did nothing.
        OverlayHint {
            objectName: "menu-hotkey-error"
            Layout.fillWidth: true
            visible: vm.hotkeyError.length > 0
            error: true
            text: vm.hotkeyError + " Choose another shortcut in Settings."
        }

        Text {
            objectName: "menu-selection"
            Layout.fillWidth: true
            text: vm.selectionLine
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            color: vm.hasSelection ? Theme.palette.onSurface : Theme.palette.onSurfaceVariant
            font.pixelSize: Math.round(12 * Theme.textScale)
            font.italic: !vm.hasSelection
        }

        ChipRow {
            objectName: "menu-personal-chips"
            model: vm.personalChips
            prefix: "menu-personal-"
        }

        ChipRow {
            objectName: "menu-recommend-chips"
            model: vm.recommendChips
            prefix: "menu-recommend-"
        }

        GridLayout {
            objectName: "menu-tiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: 2
            rowSpacing: 8
            columnSpacing: 8

            Repeater {
                model: vm.categories
                CategoryTile {
                    required property string name
                    required property int index
                    readonly property var category: vm.categories.get(index)
                    objectName: "menu-tile-" + name
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 1
                    label: category.label
                    subtitle: category.subtitle
                    icon: category.icon
                    onTapped: vm.openCategory(name)
                }
            }
        }
    }
}
