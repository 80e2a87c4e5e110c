import QtQuick
import QtQuick.Controls
import Quillory

// The panels' ordinary button in the product's own look: compact, rounded (radius 12), a
// mixed-case label, no drop shadow. `highlighted` makes it the filled main action; `flat` a
// text button; otherwise a tonal one.
Button {
    id: control

    implicitHeight: 36
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    font.capitalization: Font.MixedCase
    font.pixelSize: Math.round(13 * Theme.textScale)
    font.weight: Font.DemiBold

    contentItem: Text {
        text: control.text
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.45
        color: control.highlighted ? Theme.palette.onPrimary
             : control.flat ? Theme.palette.primary : Theme.palette.onSurface
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 12
        opacity: control.enabled ? 1 : 0.45
        color: control.highlighted ? (control.down ? Qt.darker(Theme.palette.primary, 1.1) : Theme.palette.primary)
             : control.flat ? (control.down || control.hovered ? Theme.palette.surfaceContainer : "transparent")
             : (control.down || control.hovered ? Theme.palette.surfaceContainerHigh : Theme.palette.surfaceContainer)
    }
}
