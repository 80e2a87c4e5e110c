import QtQuick
import QtQuick.Layouts
import Quillory

// The spreadsheet tool: import a workbook, pick what to do with it, run it and read the
// result; save a report or a separate copy. The uploaded workbook is never changed.
AnalysisFrame {
    id: panel
    objectName: "sheet"

    property QuilloryApp app
    property string initialMode: "inspect"
    property string text: ""

    SpreadsheetViewModel {
        id: vm
        app: panel.app
        initialMode: panel.initialMode
        selectedText: panel.text
    }

    title: "Spreadsheet"
    icon: "data"
    busy: vm.busy
    busyLabel: vm.runBusyLabel
    status: vm.status
    resultText: vm.resultText
    primaryLabel: vm.runLabel
    primaryBusyLabel: vm.runBusyLabel
    actions: [{ key: "save-report", label: "Save report" }, { key: "create-copy", label: "Create copy" }]

    onBack: vm.back()
    onRequestKeyboard: vm.requestKeyboard()
    onPrimaryClicked: vm.run()
    onActionClicked: key => vm.act(key)
    onCopyClicked: vm.copy()

    OverlayFormGroup {
        Layout.fillWidth: true
        title: "Workbook"

        OverlayButton {
            objectName: "sheet-file"
            width: parent.width
            text: vm.fileLabel
            enabled: !vm.busy
            onClicked: vm.importWorkbook()
        }
        MiniAppPicker {
            objectName: "sheet-mode"
            width: parent.width
            options: vm.modes
            selectedId: vm.mode
            enabled: !vm.busy
            onChosen: id => vm.chooseMode(id)
        }
        OverlayTextField {
            objectName: "sheet-calculation"
            width: parent.width
            visible: vm.explainsFormula
            placeholderText: "Calculation, such as sum of Amount"
            Accessible.name: "Calculation, such as sum of Amount"
            text: vm.calculation
            onTextEdited: vm.calculation = text
            onPressed: vm.requestKeyboard()
        }
        OfficeChoiceRow {
            name: "sheet-report-format"
            width: parent.width
            label: "Report"
            enabled: !vm.busy
            model: vm.reportFormats
            currentIndex: vm.reportFormatIndex
            onChosen: index => vm.chooseReportFormat(index)
        }
    }
}
