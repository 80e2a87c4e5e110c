import QtQuick
import QtQuick.Layouts
import Quillory

// A label and a drop-down of the office tools. The model has the roles id and label; `name`
// becomes the drop-down's objectName.
RowLayout {
    id: row

    property string name: ""
    property string label: ""
    property var model: null
    property int currentIndex: 0

    signal chosen(int index)

    spacing: 8

    Text {
        text: row.label
        color: Theme.palette.onSurfaceVariant
        font.pixelSize: Math.round(12 * Theme.textScale)
    }
    OverlayComboBox {
        objectName: row.name
        Layout.fillWidth: true
        enabled: row.enabled
        model: row.model
        textRole: "label"
        valueRole: "id"
        currentIndex: row.currentIndex
        Accessible.name: row.label
        onActivated: index => row.chosen(index)
    }
}
