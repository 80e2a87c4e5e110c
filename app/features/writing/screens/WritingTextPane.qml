import QtQuick
import QtQuick.Controls
import Quillory

// A read-only, selectable text pane of up to `maxLines` lines (it scrolls beyond), plain or
// rich, optionally tinted as highlighted.
ScrollView {
    id: pane

    property alias text: area.text
    property bool rich: false
    property bool highlighted: false
    property int maxLines: 10

    implicitWidth: 120
    contentWidth: availableWidth
    implicitHeight: Math.min(area.implicitHeight, maxLines * metrics.lineSpacing + area.topPadding + area.bottomPadding)
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    background: Rectangle {
        radius: 12
        border.width: 1
        border.color: pane.highlighted ? Theme.palette.primary : Theme.palette.outlineVariant
        color: pane.highlighted
            ? Qt.rgba(Theme.palette.primaryContainer.r, Theme.palette.primaryContainer.g, Theme.palette.primaryContainer.b, 0.28)
            : Theme.palette.surfaceContainerLow
    }

    TextArea {
        id: area
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: pane.rich ? TextEdit.RichText : TextEdit.PlainText
        color: Theme.palette.onSurface
        font.pixelSize: Math.round(13 * Theme.textScale)
        padding: 10
        background: null

        // While the text fits, the wheel scrolls the panel this pane sits in instead.
        WheelHandler {
            enabled: pane.contentHeight <= pane.availableHeight + 1
            onWheel: event => {
                for (let item = pane.parent; item; item = item.parent) {
                    if (item instanceof Flickable) {
                        const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                        const bottom = Math.max(0, item.contentHeight - item.height)
                        item.contentY = Math.max(0, Math.min(bottom, item.contentY - step))
                        return
                    }
                }
            }
        }
    }

    FontMetrics {
        id: metrics
        font: area.font
    }
}
