import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The document studio: describe the document, draft a preview, edit it, then save it as Word
// or PDF, open it at once, or copy its text.
Item {
    id: panel
    objectName: "studio"

    property QuilloryApp app

    DocumentStudioViewModel {
        id: vm
        app: panel.app
    }

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actionBar.top
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        OverlayBody {
            id: body
            width: flick.width

            ColumnLayout {
                width: parent.width
                spacing: 10

                OverlayFormGroup {
                    Layout.fillWidth: true
                    title: "New document"

                    OverlayHint {
                        width: parent.width
                        text: "Describe what you need. A preview appears first; then export Word or PDF."
                    }
                    OfficeChoiceRow {
                        name: "studio-type"
                        width: parent.width
                        label: "Document type"
                        enabled: !vm.busy
                        model: vm.documentTypes
                        currentIndex: vm.documentTypeIndex
                        onChosen: index => vm.chooseDocumentType(index)
                    }
                    OfficeTextBox {
                        name: "studio-instruction"
                        width: parent.width
                        label: "Instruction"
                        maxLines: 3
                        text: vm.instruction
                        onEdited: text => vm.instruction = text
                        onRequestKeyboard: vm.requestKeyboard()
                    }
                    OfficeTextBox {
                        name: "studio-notes"
                        width: parent.width
                        label: "Notes (optional)"
                        maxLines: 2
                        text: vm.notes
                        onEdited: text => vm.notes = text
                        onRequestKeyboard: vm.requestKeyboard()
                    }
                    OfficeTextBox {
                        name: "studio-references"
                        width: parent.width
                        label: "References (optional)"
                        maxLines: 2
                        text: vm.references
                        onEdited: text => vm.references = text
                        onRequestKeyboard: vm.requestKeyboard()
                    }
                    OverlayBusyBanner {
                        objectName: "studio-busy"
                        width: parent.width
                        active: vm.busy
                        label: "Drafting preview"
                    }
                    Item {
                        width: parent.width
                        implicitHeight: draftButton.implicitHeight
                        OverlayPrimaryAction {
                            id: draftButton
                            objectName: "studio-draft"
                            anchors.right: parent.right
                            tonal: true
                            label: "Draft preview"
                            busyLabel: "Drafting preview"
                            busy: vm.busy
                            iconName: "sparkle"
                            onClicked: vm.draftPreview()
                        }
                    }
                    OverlayHint {
                        objectName: "studio-note"
                        width: parent.width
                        visible: text.length > 0
                        text: vm.draftNote
                    }
                    OverlayHint {
                        objectName: "studio-questions"
                        width: parent.width
                        visible: text.length > 0
                        text: vm.questionsHint
                    }
                }

                OverlayFormGroup {
                    Layout.fillWidth: true
                    title: "Export"

                    OverlayTextField {
                        objectName: "studio-title"
                        width: parent.width
                        placeholderText: "Title"
                        Accessible.name: "Title"
                        text: vm.title
                        onTextEdited: vm.title = text
                        onPressed: vm.requestKeyboard()
                    }
                    OfficeTextBox {
                        name: "studio-preview"
                        width: parent.width
                        label: "Preview — edit before export"
                        maxLines: 6
                        text: vm.preview
                        onEdited: text => vm.preview = text
                        onRequestKeyboard: vm.requestKeyboard()
                    }
                    OfficeChoiceRow {
                        name: "studio-format"
                        width: parent.width
                        label: "Export"
                        enabled: !vm.busy
                        model: vm.exportFormats
                        currentIndex: vm.exportFormatIndex
                        onChosen: index => vm.chooseExportFormat(index)
                    }
                    OverlayHint {
                        objectName: "studio-status"
                        // Screen readers (and the desktop tests) read the status line.
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                        width: parent.width
                        visible: text.length > 0
                        text: vm.status
                    }
                }
            }
        }
    }

    OverlayActionBar {
        id: actionBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        OverlayActions {
            Layout.fillWidth: true
            OverlayButton {
                objectName: "studio-save"
                text: "Save as"
                highlighted: true
                enabled: !vm.busy
                onClicked: vm.saveDocument()
            }
            OverlayButton {
                objectName: "studio-open"
                text: "Open document"
                enabled: !vm.busy
                onClicked: vm.openDocument()
            }
            OverlayButton {
                objectName: "studio-copy"
                text: "Copy content"
                onClicked: vm.copyContent()
            }
        }
    }
}
