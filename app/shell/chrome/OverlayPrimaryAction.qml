import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillory

// The panel's main button: filled (or tonal), with an icon and the label; while busy it shows
// the busy label with a spinner and is disabled.
Button {
    id: action

    property string label: ""
    property string busyLabel: ""
    property bool busy: false
    property bool tonal: false
    property string iconName: ""

    enabled: !busy
    highlighted: !tonal
    Material.background: tonal ? Theme.palette.primaryContainer : Theme.palette.primary
    Material.foreground: tonal ? Theme.palette.onPrimaryContainer : Theme.palette.onPrimary
    Accessible.name: busy ? busyLabel : label
    implicitHeight: 42

    // Rounded like the other buttons, without the stock drop shadow.
    background: Rectangle {
        radius: 12
        opacity: action.enabled || action.busy ? 1 : 0.45
        color: action.tonal ? Theme.palette.primaryContainer
             : action.down ? Qt.darker(Theme.palette.primary, 1.1) : Theme.palette.primary
    }

    contentItem: Item {
        implicitWidth: busy ? busyRow.implicitWidth : idleRow.implicitWidth
        implicitHeight: 20
        RowLayout {
            id: idleRow
            anchors.centerIn: parent
            visible: !action.busy
            spacing: 6
            OverlayIcon {
                visible: action.iconName.length > 0
                name: action.iconName
                size: 16
                color: action.tonal ? Theme.palette.onPrimaryContainer : Theme.palette.onPrimary
            }
            Text {
                text: action.label
                color: action.tonal ? Theme.palette.onPrimaryContainer : Theme.palette.onPrimary
                font.pixelSize: Math.round(14 * Theme.textScale)
                font.weight: Font.DemiBold
            }
        }
        OverlayBusyLabel {
            id: busyRow
            anchors.centerIn: parent
            visible: action.busy
            label: action.busyLabel
            spinner: true
        }
    }
}
