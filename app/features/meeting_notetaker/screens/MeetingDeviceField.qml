import QtQuick
import QtQuick.Layouts
import Quillory

// A device picker of the setup form: nothing without devices, the label and the device's name
// with exactly one, else a drop-down of the device names.
Item {
    id: field

    property string name: ""
    property string label: ""
    property var model: null
    property int currentIndex: 0
    property string summary: ""

    signal chosen(int index)

    implicitHeight: !model || model.count === 0 ? 0 : (model.count === 1 ? single.implicitHeight : row.implicitHeight)
    visible: model && model.count > 0

    Text {
        id: single
        objectName: field.name + "-summary"
        visible: field.model && field.model.count === 1
        width: parent.width
        text: field.summary
        elide: Text.ElideRight
        color: Theme.palette.onSurface
        font.pixelSize: Math.round(13 * Theme.textScale)
    }
    OfficeChoiceRow {
        id: row
        visible: field.model && field.model.count > 1
        width: parent.width
        name: field.name
        label: field.label
        model: field.model
        currentIndex: field.currentIndex
        onChosen: index => field.chosen(index)
    }
}
