import QtQuick
import QtQuick.Layouts
import Quillory

// The task extractor: the source text becomes a task list; the list can be copied or saved as
// a checklist, an action register or a reminder text. Nothing is sent to anybody.
AnalysisFrame {
    id: panel
    objectName: "tasks"

    property QuilloryApp app
    property string text: ""

    TaskExtractorViewModel {
        id: vm
        app: panel.app
        selectedText: panel.text
    }

    title: "Tasks"
    icon: "tasks"
    busy: vm.busy
    busyLabel: "Extracting tasks"
    status: vm.status
    resultText: vm.resultText
    primaryLabel: "Extract tasks"
    primaryBusyLabel: "Extracting tasks"
    actions: [{ key: "save", label: "Save list" }]

    onBack: vm.back()
    onRequestKeyboard: vm.requestKeyboard()
    onPrimaryClicked: vm.extract()
    onActionClicked: key => vm.saveList()
    onCopyClicked: vm.copy()

    OverlayFormGroup {
        Layout.fillWidth: true
        title: "Source"

        OfficeTextBox {
            name: "tasks-source"
            width: parent.width
            label: "Email, notes, or document text"
            minLines: 4
            maxLines: 8
            text: vm.source
            onEdited: text => vm.source = text
            onRequestKeyboard: vm.requestKeyboard()
        }
        MiniAppPicker {
            objectName: "tasks-kind"
            width: parent.width
            options: vm.kinds
            selectedId: vm.kind
            enabled: !vm.busy
            onChosen: id => vm.chooseKind(id)
        }
    }
}
