import QtQuick
import QtQuick.Layouts
import Quillory

// The collapsible tool picker: one row for the current tool; tapping it opens the list of
// every tool (icon, label, description), where the current one is tinted and ticked.
// Choosing a tool closes the list.
Column {
    id: picker

    // A list model with the roles id, label, description and icon.
    property var tools: null
    property string currentId: ""
    property bool open: false

    signal chosen(string id)

    spacing: 6

    readonly property var current: {
        const count = tools ? tools.count : 0;
        for (let i = 0; i < count; ++i) {
            const tool = tools.get(i);
            if (tool.id === currentId)
                return tool;
        }
        return count > 0 ? tools.get(0) : ({ id: "", label: "", description: "", icon: "edit" });
    }

    onEnabledChanged: if (!enabled) open = false

    component ToolRow: Rectangle {
        id: row
        property var tool
        property bool selected: false
        property string caption: tool.description
        property bool chevron: false
        property bool listOpen: false
        property bool interactive: true
        signal tapped()

        implicitHeight: rowLayout.implicitHeight + 16
        radius: 12
        color: selected
            ? Qt.rgba(Theme.palette.primaryContainer.r, Theme.palette.primaryContainer.g, Theme.palette.primaryContainer.b, 0.35)
            : (area.containsMouse && interactive ? Theme.palette.surfaceContainer : "transparent")
        opacity: interactive ? 1 : 0.55
        Accessible.role: Accessible.Button
        Accessible.name: tool.label

        RowLayout {
            id: rowLayout
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 10
            OverlayIconBadge {
                icon: row.tool.icon
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: row.tool.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.palette.onSurface
                    font.pixelSize: Math.round(14 * Theme.textScale)
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: row.caption
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    color: Theme.palette.onSurfaceVariant
                    font.pixelSize: Math.round(12 * Theme.textScale)
                }
            }
            OverlayIcon {
                visible: row.chevron || row.selected
                name: row.chevron ? (row.listOpen ? "chevron_down" : "chevron_right") : "check"
                size: 16
                color: row.selected && !row.chevron ? Theme.palette.primary : Theme.palette.onSurfaceVariant
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            enabled: row.interactive
            cursorShape: Qt.PointingHandCursor
            onClicked: row.tapped()
        }
    }

    ToolRow {
        objectName: "writing-tool-current"
        width: picker.width
        interactive: picker.enabled
        listOpen: picker.open
        tool: picker.current
        selected: true
        chevron: true
        caption: picker.open ? "Choose one" : (picker.current.description.length > 0 ? picker.current.description : "Tap to choose")
        onTapped: picker.open = !picker.open
    }

    Repeater {
        model: picker.open ? picker.tools : null
        delegate: ToolRow {
            required property int index
            objectName: "writing-tool-" + tool.id
            width: picker.width
            interactive: picker.enabled
            tool: picker.tools.get(index)
            selected: tool.id === picker.currentId
            onTapped: {
                // Closing the list destroys this row: take the id and announce it first.
                const id = tool.id;
                picker.chosen(id);
                picker.open = false;
            }
        }
    }
}
