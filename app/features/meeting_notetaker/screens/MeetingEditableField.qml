import QtQuick
import QtQuick.Controls
import Quillory

// An editable field of a saved meeting: it starts with the saved text; what the user types
// is kept as a pending edit under `key`; Enter (one-line fields) saves at once, and leaving
// the field saves the pending text. `name` becomes the text control's objectName.
Item {
    id: field

    property MeetingWorkspaceViewModel vm
    property string key: ""
    property string name: ""
    property string label: ""
    property string text: ""
    property int minLines: 1
    property int maxLines: 1
    readonly property bool multiLine: maxLines > 1
    readonly property Item input: multiLine ? box.area : line

    implicitHeight: multiLine ? box.height : line.implicitHeight

    OverlayTextField {
        id: line
        visible: !field.multiLine
        enabled: visible
        objectName: field.multiLine ? "" : field.name
        width: parent.width
        placeholderText: field.label
        Accessible.name: field.label
        text: field.text
        onTextEdited: field.vm.edit(field.key, text)
        onAccepted: field.vm.save(field.key, text)
        onActiveFocusChanged: if (!activeFocus && visible) field.vm.commit(field.key)
        onPressed: field.vm.requestKeyboard()
    }
    OfficeTextBox {
        id: box
        visible: field.multiLine
        enabled: visible
        name: field.multiLine ? field.name : ""
        width: parent.width
        label: field.label
        minLines: field.minLines
        maxLines: field.maxLines
        text: field.text
        // Only what the user types is an edit, not the saved text put into the box.
        onEdited: text => { if (box.area.activeFocus) field.vm.edit(field.key, text) }
        onRequestKeyboard: field.vm.requestKeyboard()
        Connections {
            target: box.area
            function onActiveFocusChanged() {
                if (!box.area.activeFocus && field.multiLine)
                    field.vm.commit(field.key)
            }
        }
    }
}
