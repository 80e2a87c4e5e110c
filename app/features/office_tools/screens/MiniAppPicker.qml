import QtQuick
import QtQuick.Layouts
import Quillory

// The mini-app picker of the office tools: one row for the selected option (icon badge,
// label, and its description, "Tap to choose" without one, or "Choose one" while the list is
// open); tapping it opens the list of every option, where the selected one is tinted and
// ticked. Choosing an option closes the list. Rows are named <objectName>-current and
// <objectName>-<id>.
Column {
    id: picker

    // A list model with the roles id, label, description and icon.
    property var options: null
    property string selectedId: ""
    property bool open: false

    signal chosen(string id)

    spacing: 6

    readonly property var current: {
        const count = options ? options.count : 0;
        for (let i = 0; i < count; ++i) {
            const option = options.get(i);
            if (option.id === selectedId)
                return option;
        }
        return count > 0 ? options.get(0) : ({ id: "", label: "", description: "", icon: "apps" });
    }

    onEnabledChanged: if (!enabled) open = false

    component OptionRow: Rectangle {
        id: row
        property var option
        property bool selected: false
        property string caption: option.description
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
        Accessible.name: option.label

        RowLayout {
            id: rowLayout
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 10
            OverlayIconBadge {
                icon: row.option.icon
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: row.option.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.palette.onSurface
                    font.pixelSize: Math.round(14 * Theme.textScale)
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    visible: text.length > 0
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

    OptionRow {
        objectName: picker.objectName + "-current"
        width: picker.width
        interactive: picker.enabled
        listOpen: picker.open
        option: picker.current
        selected: true
        chevron: true
        caption: picker.open ? "Choose one" : (picker.current.description.length > 0 ? picker.current.description : "Tap to choose")
        onTapped: picker.open = !picker.open
    }

    Repeater {
        model: picker.open ? picker.options : null
        delegate: OptionRow {
            required property int index
            objectName: picker.objectName + "-" + option.id
            width: picker.width
            interactive: picker.enabled
            option: picker.options.get(index)
            selected: option.id === picker.selectedId
            onTapped: {
                // Closing the list destroys this row: take the id and announce it first.
                const id = option.id;
                picker.chosen(id);
                picker.open = false;
            }
        }
    }
}
