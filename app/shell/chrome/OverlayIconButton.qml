import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillory

// A round icon button with a tooltip (the tooltip is also its accessible name).
ToolButton {
    id: button

    property string iconName: "close"
    property string tip: ""
    property bool filledIcon: false
    property color iconColor: Theme.palette.onSurfaceVariant

    implicitWidth: 34
    implicitHeight: 34
    padding: 0
    hoverEnabled: true
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Item {
        OverlayIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: 18
            filled: button.filledIcon
            color: button.enabled ? button.iconColor : Theme.palette.outline
        }
    }
}
