import QtQuick
import QtQuick.Controls
import Quillory

// A slider in the product's colours: a thin rounded track filled in the accent colour up to a
// round handle.
Slider {
    id: control

    implicitHeight: 28

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Theme.palette.outlineVariant
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? Theme.palette.primary : Theme.palette.outline
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: control.enabled ? Theme.palette.primary : Theme.palette.outline
        border.width: control.visualFocus ? 3 : 2
        border.color: control.visualFocus ? Theme.palette.primaryContainer : Theme.palette.surface
        scale: control.pressed ? 1.1 : 1
        Behavior on scale {
            NumberAnimation { duration: 90 }
        }
    }
}
