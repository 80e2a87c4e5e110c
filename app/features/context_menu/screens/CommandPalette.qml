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
    }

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

        TextField {
            id: input
            objectName: "palette-input"
            Layout.fillWidth: true
            leftPadding: 36
            placeholderText: "/polish, /shorten, /minutes, /summarise"
            text: vm.input
            font.pixelSize: Math.round(14 * Theme.textScale)
            Accessible.name: "Command"
            onTextEdited: vm.input = text
            onPressed: vm.requestKeyboard()

            OverlayIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 16
                color: Theme.palette.onSurfaceVariant
            }
        }

        Button {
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
                    delegate: Loader {
                        required property var modelData
                        width: rows.width
                        sourceComponent: modelData.type === "tool" ? toolRow
                                       : modelData.type === "personal" ? personalRow
                                       : modelData.type === "label" ? sectionLabel
                                       : messageHint
                    }
                }
            }
        }
    }

    Component {
        id: sectionLabel
        OverlaySectionLabel {
            readonly property var entry: parent ? parent.modelData : ({})
            objectName: "palette-section-" + entry.section
            topPadding: 6
            text: entry.text || ""
        }
    }

    Component {
        id: messageHint
        OverlayHint {
            readonly property var entry: parent ? parent.modelData : ({})
            objectName: "palette-message"
            text: entry.text || ""
        }
    }

    Component {
        id: toolRow
        OverlayCard {
            id: card
            readonly property var entry: parent ? parent.modelData : ({})
            objectName: "palette-row-" + entry.section + "-" + entry.id
            spacing: 8
            tappable: true
            Accessible.role: Accessible.Button
            Accessible.name: entry.title || ""
            onTapped: vm.openTool(entry.id)

            RowLayout {
                width: parent.width
                spacing: 10
                OverlayIconBadge {
                    icon: "sparkle"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        Layout.fillWidth: true
                        text: card.entry.title || ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.palette.onSurface
                        font.pixelSize: Math.round(14 * Theme.textScale)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.entry.subtitle || ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.palette.onSurfaceVariant
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                }
                OverlayIconButton {
                    objectName: "palette-pin-" + card.entry.section + "-" + card.entry.id
                    iconName: "pin"
                    tip: card.entry.pinTip || ""
                    filledIcon: !!card.entry.filledPin
                    iconColor: card.entry.filledPin ? Theme.palette.primary : Theme.palette.onSurfaceVariant
                    onClicked: vm.togglePin(card.entry.id)
                }
            }
        }
    }

    Component {
        id: personalRow
        OverlayCard {
            id: card
            readonly property var entry: parent ? parent.modelData : ({})
            objectName: "palette-row-personal-" + entry.id
            spacing: 8
            tappable: true
            Accessible.role: Accessible.Button
            Accessible.name: entry.title || ""
            onTapped: vm.openTool(entry.id)

            RowLayout {
                width: parent.width
                spacing: 10
                OverlayIconBadge {
                    icon: "tool"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        Layout.fillWidth: true
                        text: card.entry.title || ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.palette.onSurface
                        font.pixelSize: Math.round(14 * Theme.textScale)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.entry.subtitle || ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.palette.onSurfaceVariant
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                }
            }
        }
    }
}
