import QtQuick
import QtQuick.Controls
import Quillory

// A choice chip of the meeting panel: outlined, filled with the primary container when
// chosen; its tooltip (when given) is also its description for screen readers.
Button {
    id: chip

    property string tip: ""

    hoverEnabled: true
    padding: 0
    implicitWidth: chipLabel.implicitWidth + 24
    implicitHeight: 30
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.description: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Text {
        id: chipLabel
        text: chip.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: chip.checked ? Theme.palette.onPrimaryContainer : Theme.palette.onSurface
        font.pixelSize: Math.round(12 * Theme.textScale)
        font.weight: chip.checked ? Font.DemiBold : Font.Normal
    }
    background: Rectangle {
        radius: 8
        color: chip.checked ? Theme.palette.primaryContainer
             : (chip.hovered ? Theme.palette.surfaceContainerHigh : "transparent")
        border.width: chip.checked ? 0 : 1
        border.color: Theme.palette.outlineVariant
    }
}
