import QtQuick
import QtQuick.Controls
import Quillory

// A labelled text box of the office tools that grows with its text up to `maxLines` lines
// and scrolls beyond. The label shows while the box is empty and names it for screen
// readers; `name` becomes the text area's objectName. Tapping it asks for the keyboard.
ScrollView {
    id: box

    property string name: ""
    property string label: ""
    property int maxLines: 3
    property int minLines: 1
    property bool readOnly: false
    property alias text: area.text
    readonly property alias area: area

    // The text changed (typed, pasted or set): the owner keeps its copy in step.
    signal edited(string text)
    signal requestKeyboard()

    height: Math.min(Math.max(area.contentHeight, minLines * metrics.lineSpacing), maxLines * metrics.lineSpacing)
            + area.topPadding + area.bottomPadding
    contentWidth: availableWidth
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    OverlayTextArea {
        id: area
        objectName: box.name
        readOnly: box.readOnly
        placeholderText: box.label
        Accessible.name: box.label
        onTextChanged: box.edited(text)
        onPressed: box.requestKeyboard()

        // While the text fits, the wheel scrolls the panel this box sits in instead.
        WheelHandler {
            enabled: box.contentHeight <= box.availableHeight + 1
            onWheel: event => {
                for (let item = box.parent; item; item = item.parent) {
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
