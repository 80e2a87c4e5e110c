import QtQuick
import QtQuick.Layouts
import Quillory

// The document reader: pick a reading tool, choose the file (two for a comparison), run it
// and read the answer, which comes from that file only.
AnalysisFrame {
    id: panel
    objectName: "reader"

    property QuilloryApp app
    property string initialAction: "summarise"

    DocumentReaderViewModel {
        id: vm
        app: panel.app
        initialAction: panel.initialAction
    }

    title: "Document Reader"
    icon: "eye"
    busy: vm.busy
    busyLabel: vm.runBusyLabel
    status: vm.status
    resultText: vm.resultText
    primaryLabel: vm.runLabel
    primaryBusyLabel: vm.runBusyLabel

    onBack: vm.back()
    onRequestKeyboard: vm.requestKeyboard()
    onPrimaryClicked: vm.run()
    onCopyClicked: vm.copy()

    OverlayFormGroup {
        Layout.fillWidth: true
        title: "File to read"

        OverlayHint {
            width: parent.width
            text: "Pick a tool, then choose the file. Answers come from that file only."
        }
        MiniAppPicker {
            objectName: "reader-tool"
            width: parent.width
            options: vm.tools
            selectedId: vm.action
            enabled: !vm.busy
            onChosen: id => vm.chooseAction(id)
        }
        OverlayButton {
            objectName: "reader-file"
            width: parent.width
            text: vm.leftFileLabel
            enabled: !vm.busy
            onClicked: vm.importLeft()
        }
        OverlayTextField {
            objectName: "reader-question"
            width: parent.width
            visible: vm.asksQuestion
            placeholderText: "Question"
            Accessible.name: "Question"
            text: vm.question
            onTextEdited: vm.question = text
            onPressed: vm.requestKeyboard()
        }
        OverlayButton {
            objectName: "reader-other-file"
            width: parent.width
            visible: vm.compares
            text: vm.rightFileLabel
            enabled: !vm.busy
            onClicked: vm.importRight()
        }
    }
}
