import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// A label followed by one, two or three dots cycling every 1.2 s (400 ms each), optionally
// after a small spinner.
RowLayout {
    id: busy

    property string label: ""
    property bool spinner: false
    property color color: Theme.palette.onSurfaceVariant
    property real pixelSize: Math.round(13 * Theme.textScale)
    // The dots' animation value in [0, 1).
    property real t: 0

    spacing: 6

    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1200
        loops: Animation.Infinite
        running: busy.visible
    }

    BusyIndicator {
        visible: busy.spinner
        running: busy.spinner && busy.visible
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        padding: 0
    }
    Text {
        objectName: "overlay-busy-text"
        Layout.fillWidth: true
        text: busy.label + ".".repeat(Math.min(3, Math.floor(3 * busy.t) + 1))
        elide: Text.ElideRight
        maximumLineCount: 1
        color: busy.color
        font.pixelSize: busy.pixelSize
    }
}
