import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The user's tools: New tool and Import, then one card per tool with its switch and actions.
ColumnLayout {
    id: list

    required property PersonalAppsViewModel vm

    signal importRequested()

    spacing: 10

    OverlayActions {
        Layout.fillWidth: true
        OverlayButton {
            objectName: "personal-new"
            text: "New tool"
            highlighted: true
            onClicked: list.vm.newTool()
        }
        OverlayButton {
            objectName: "personal-import"
            text: "Import"
            onClicked: list.importRequested()
        }
    }

    OverlayHint {
        objectName: "personal-empty"
        Layout.fillWidth: true
        visible: list.vm.tools.count === 0
        text: "No personal tools yet. Create one to transform text you supply."
    }

    Repeater {
        model: list.vm.tools
        delegate: OverlayCard {
            id: card
            required property string toolId
            required property string name
            required property string subtitle
            required property bool toolEnabled
            objectName: "personal-tool-" + toolId
            Layout.fillWidth: true

            RowLayout {
                width: parent.width
                spacing: 10
                OverlayIconBadge {
                    icon: "bolt"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    // The name opens the tool in the runner.
                    AbstractButton {
                        id: nameButton
                        objectName: "personal-open-" + card.toolId
                        Layout.fillWidth: true
                        implicitHeight: nameText.implicitHeight
                        text: card.name
                        hoverEnabled: true
                        Accessible.role: Accessible.Button
                        Accessible.name: card.name
                        onClicked: list.vm.openTool(card.toolId)
                        contentItem: Text {
                            id: nameText
                            text: card.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: nameButton.hovered ? Theme.palette.primary : Theme.palette.onSurface
                            font.pixelSize: Math.round(14 * Theme.textScale)
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: "personal-subtitle-" + card.toolId
                        Layout.fillWidth: true
                        text: card.subtitle
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.palette.onSurfaceVariant
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                }
                Switch {
                    id: toggle
                    objectName: "personal-enabled-" + card.toolId
                    checked: card.toolEnabled
                    Accessible.name: "Enabled"
                    onToggled: {
                        list.vm.changeTool(card.toolId, checked ? "enable" : "disable")
                        // The list that comes back decides what the switch shows.
                        checked = Qt.binding(() => card.toolEnabled)
                    }
                }
            }
            OverlayActions {
                width: parent.width
                spacing: 4
                OverlayButton {
                    objectName: "personal-edit-" + card.toolId
                    text: "Edit"
                    flat: true
                    onClicked: list.vm.editTool(card.toolId)
                }
                OverlayButton {
                    objectName: "personal-duplicate-" + card.toolId
                    text: "Duplicate"
                    flat: true
                    onClicked: list.vm.changeTool(card.toolId, "duplicate")
                }
                OverlayButton {
                    objectName: "personal-history-" + card.toolId
                    text: "History"
                    flat: true
                    onClicked: list.vm.showHistory(card.toolId)
                }
                OverlayButton {
                    objectName: "personal-export-" + card.toolId
                    text: "Export"
                    flat: true
                    onClicked: list.vm.exportTool(card.toolId)
                }
                OverlayButton {
                    objectName: "personal-delete-" + card.toolId
                    text: "Delete"
                    flat: true
                    onClicked: list.vm.changeTool(card.toolId, "delete")
                }
            }
        }
    }
}
