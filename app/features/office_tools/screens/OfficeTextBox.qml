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
    }
    FontMetrics {
        id: metrics
        font: area.font
    }
}
