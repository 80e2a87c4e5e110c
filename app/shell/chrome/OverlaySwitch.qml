import QtQuick
import QtQuick.Controls
import Quillory

// An on/off switch in the product's colours: a rounded track, filled in the accent colour while
// on, with a round knob.
Switch {
    id: control

    padding: 0
    spacing: 8

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? (control.enabled ? Theme.palette.primary : Theme.palette.outline)
                               : Theme.palette.surfaceContainerHigh
        border.width: control.checked ? 0 : 1
        border.color: control.visualFocus ? Theme.palette.primary : Theme.palette.outline
        Behavior on color {
            ColorAnimation { duration: 120 }
        }

        Rectangle {
            width: control.checked ? 14 : 12
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 3 : 4
            anchors.verticalCenter: parent.verticalCenter
            color: control.checked ? Theme.palette.onPrimary : Theme.palette.outline
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }

    contentItem: Text {
        leftPadding: control.text.length > 0 ? control.indicator.width + control.spacing : control.indicator.width
        text: control.text
        color: Theme.palette.onSurface
        font.pixelSize: Math.round(13 * Theme.textScale)
        verticalAlignment: Text.AlignVCenter
    }
}
