import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The keyboard way into the tools: a slash command or a short request, with the pinned,
// recent and personal tools below.
Item {
    id: panel

    property QuilloryApp app

    CommandPaletteViewModel {
        id: vm
        app: panel.app
        onOpened: input.forceActiveFocus()
    }

    Component.onCompleted: input.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        OverlayHeader {
            Layout.fillWidth: true
            title: "Ask Quillory"
            icon: "search"
            subtitle: vm.note
            onBack: vm.back()
        }

        OverlayTextField {
            id: input
            objectName: "palette-input"
            Layout.fillWidth: true
            leftPadding: 36
            placeholderText: "/polish, /shorten, /minutes, /summarise"
            text: vm.input
            focus: true
            font.pixelSize: Math.round(14 * Theme.textScale)
            Accessible.name: "Command"
            onTextEdited: vm.input = text
            onPressed: vm.requestKeyboard()
            Keys.onUpPressed: vm.moveHighlight(-1)
            Keys.onDownPressed: vm.moveHighlight(1)
            Keys.onReturnPressed: vm.openHighlighted()
            Keys.onEnterPressed: vm.openHighlighted()
            Keys.onEscapePressed: vm.back()

            OverlayIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 16
                color: Theme.palette.onSurfaceVariant
            }
        }

        OverlayButton {
            objectName: "palette-allow"
            visible: vm.needsPermission
            flat: true
            text: "Allow pasted context"
            onClicked: vm.allowPastedContext()
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: rows
                width: flick.width
                spacing: 6

                Repeater {
                    model: vm.entries
                    // One row of the list: its roles are this delegate's properties, so the
                    // row's parts read them directly.
                    delegate: Loader {
                        id: row
                        required property int index
                        required property string type
                        required property string section
                        required property string toolId
                        required property string title
                        required property string subtitle
                        required property bool filledPin
                        required property string pinTip
                        required property string text
                        readonly property bool highlighted: index === vm.highlighted
                        readonly property bool personal: type === "personal"
                        width: rows.width
                        sourceComponent: type === "label" ? sectionLabel : type === "hint" ? messageHint : toolRow
                        onHighlightedChanged: if (highlighted) flick.showItem(row)

                        Component {
                            id: sectionLabel
                            OverlaySectionLabel {
                                objectName: "palette-section-" + row.section
                                topPadding: 6
                                text: row.text
                            }
                        }

                        Component {
                            id: messageHint
                            OverlayHint {
                                objectName: "palette-message"
                                text: row.text
                            }
                        }

                        // A row of the router's tools (sparkle badge, pin button) or of the
                        // user's own tools (tool badge, "My tool").
                        Component {
                            id: toolRow
                            OverlayCard {
                                objectName: row.personal ? "palette-row-personal-" + row.toolId
                                                         : "palette-row-" + row.section + "-" + row.toolId
                                spacing: 8
                                tappable: true
                                highlighted: row.highlighted
                                Accessible.role: Accessible.Button
                                Accessible.name: row.title
                                onTapped: vm.openTool(row.toolId)

                                RowLayout {
                                    width: parent.width
                                    spacing: 10
                                    OverlayIconBadge {
                                        icon: row.personal ? "tool" : "sparkle"
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            Layout.fillWidth: true
                                            text: row.title
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Theme.palette.onSurface
                                            font.pixelSize: Math.round(14 * Theme.textScale)
                                            font.weight: Font.DemiBold
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: row.subtitle
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Theme.palette.onSurfaceVariant
                                            font.pixelSize: Math.round(12 * Theme.textScale)
                                        }
                                    }
                                    OverlayIconButton {
                                        visible: !row.personal
                                        objectName: "palette-pin-" + row.section + "-" + row.toolId
                                        iconName: "pin"
                                        tip: row.pinTip
                                        filledIcon: row.filledPin
                                        iconColor: row.filledPin ? Theme.palette.primary : Theme.palette.onSurfaceVariant
                                        onClicked: vm.togglePin(row.toolId)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Scrolls so that the highlighted row is in view.
            function showItem(item) {
                if (item.y < contentY)
                    contentY = item.y
                else if (item.y + item.height > contentY + height)
                    contentY = Math.min(item.y + item.height - height, Math.max(0, contentHeight - height))
            }
        }
    }
}
