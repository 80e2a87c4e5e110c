import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The editor of one tool, in four steps: name, instruction, settings and a test on sample
// text. Back, Next and Save are in the panel's action bar.
ColumnLayout {
    id: wizard

    required property PersonalAppsViewModel vm

    spacing: 10

    // A field's label above its control.
    component FieldLabel: Text {
        Layout.fillWidth: true
        color: Theme.palette.onSurfaceVariant
        font.pixelSize: Math.round(12 * Theme.textScale)
    }
    // A drop-down of the editor: it chooses the value of `key` by index.
    component Choice: OverlayComboBox {
        property string key: ""
        property string label: ""
        signal chosen(string key, int index)
        Layout.fillWidth: true
        Accessible.name: label
        onActivated: index => chosen(key, index)
    }
    component Flag: Switch {
        property string label: ""
        text: label
        Accessible.name: label
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            objectName: "personal-step"
            text: wizard.vm.stepLabel
            color: Theme.palette.onSurfaceVariant
            font.pixelSize: Math.round(12 * Theme.textScale)
            font.weight: Font.DemiBold
        }
        ProgressBar {
            objectName: "personal-progress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: wizard.vm.progress
        }
    }

    OverlayFormGroup {
        objectName: "personal-step-group"
        Layout.fillWidth: true
        title: wizard.vm.stepTitle

        // Step 1: Name.
        ColumnLayout {
            width: parent.width
            spacing: 6
            visible: wizard.vm.step === 0
            FieldLabel { text: "Name" }
            OverlayTextField {
                objectName: "personal-name"
                Layout.fillWidth: true
                Accessible.name: "Name"
                text: wizard.vm.name
                onTextEdited: wizard.vm.name = text
                onPressed: wizard.vm.requestKeyboard()
            }
            FieldLabel { text: "Description" }
            OverlayTextField {
                objectName: "personal-description"
                Layout.fillWidth: true
                Accessible.name: "Description"
                text: wizard.vm.description
                onTextEdited: wizard.vm.description = text
                onPressed: wizard.vm.requestKeyboard()
            }
            FieldLabel { text: "Category" }
            Choice {
                objectName: "personal-category"
                key: "category"
                label: "Category"
                model: wizard.vm.categoryChoices
                currentIndex: wizard.vm.categoryIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
            FieldLabel { text: "Icon" }
            Choice {
                objectName: "personal-icon"
                key: "icon"
                label: "Icon"
                model: wizard.vm.iconChoices
                currentIndex: wizard.vm.iconIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
        }

        // Step 2: Instruction.
        ColumnLayout {
            width: parent.width
            spacing: 6
            visible: wizard.vm.step === 1
            FieldLabel { text: "System instruction" }
            ScrollView {
                Layout.fillWidth: true
                // Three to five lines; longer instructions scroll.
                Layout.preferredHeight: Math.min(Math.max(instruction.contentHeight, 3 * lineMetrics.lineSpacing),
                                                 5 * lineMetrics.lineSpacing) + instruction.topPadding + instruction.bottomPadding
                contentWidth: availableWidth
                clip: true
                OverlayTextArea {
                    id: instruction
                    objectName: "personal-instruction"
                    Accessible.name: "System instruction"
                    text: wizard.vm.instruction
                    onTextChanged: wizard.vm.instruction = text
                    onPressed: wizard.vm.requestKeyboard()
                }
            }
            FieldLabel { text: "Input" }
            Choice {
                objectName: "personal-input-type"
                key: "input_type"
                label: "Input"
                model: wizard.vm.inputChoices
                currentIndex: wizard.vm.inputIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
            FieldLabel { text: "Output" }
            Choice {
                objectName: "personal-output-type"
                key: "output_type"
                label: "Output"
                model: wizard.vm.outputChoices
                currentIndex: wizard.vm.outputIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
        }

        // Step 3: Settings.
        ColumnLayout {
            width: parent.width
            spacing: 6
            visible: wizard.vm.step === 2
            FieldLabel { text: "Tone (optional)" }
            OverlayTextField {
                objectName: "personal-tone"
                Layout.fillWidth: true
                Accessible.name: "Tone (optional)"
                text: wizard.vm.tone
                onTextEdited: wizard.vm.tone = text
                onPressed: wizard.vm.requestKeyboard()
            }
            FieldLabel { text: "Length" }
            Choice {
                objectName: "personal-length"
                key: "length"
                label: "Length"
                model: wizard.vm.lengthChoices
                currentIndex: wizard.vm.lengthIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
            FieldLabel { text: "Model (optional)" }
            OverlayTextField {
                objectName: "personal-model"
                Layout.fillWidth: true
                Accessible.name: "Model (optional)"
                text: wizard.vm.model
                onTextEdited: wizard.vm.model = text
                onPressed: wizard.vm.requestKeyboard()
            }
            FieldLabel { text: "Max tokens" }
            Choice {
                objectName: "personal-max-tokens"
                key: "max_tokens"
                label: "Max tokens"
                model: wizard.vm.maxTokenChoices
                currentIndex: wizard.vm.maxTokensIndex
                onChosen: (key, index) => wizard.vm.choose(key, index)
            }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                Flag {
                    objectName: "personal-allow-copy"
                    label: "Copy"
                    checked: wizard.vm.allowCopy
                    onToggled: wizard.vm.allowCopy = checked
                }
                Flag {
                    objectName: "personal-allow-insert"
                    label: "Insert"
                    checked: wizard.vm.allowInsert
                    onToggled: wizard.vm.allowInsert = checked
                }
                Flag {
                    objectName: "personal-allow-export"
                    label: "Export"
                    checked: wizard.vm.allowExport
                    onToggled: wizard.vm.allowExport = checked
                }
            }
        }

        // Step 4: Test.
        ColumnLayout {
            width: parent.width
            spacing: 6
            visible: wizard.vm.step === 3
            FieldLabel { text: "Sample text" }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(sample.contentHeight, 2 * lineMetrics.lineSpacing),
                                                 4 * lineMetrics.lineSpacing) + sample.topPadding + sample.bottomPadding
                contentWidth: availableWidth
                clip: true
                OverlayTextArea {
                    id: sample
                    objectName: "personal-sample"
                    Accessible.name: "Sample text"
                    text: wizard.vm.input
                    onTextChanged: wizard.vm.input = text
                    onPressed: wizard.vm.requestKeyboard()
                }
            }
            OverlayButton {
                objectName: "personal-test"
                text: "Test prompt"
                onClicked: wizard.vm.test()
            }
            OverlayHint {
                objectName: "personal-test-result"
                Layout.fillWidth: true
                visible: text.length > 0
                text: wizard.vm.testResult
            }
        }
    }

    // The tool being edited can be duplicated, looked back on, exported or deleted from here.
    OverlayActions {
        Layout.fillWidth: true
        visible: wizard.vm.editingId.length > 0
        spacing: 4
        OverlayButton {
            objectName: "personal-wizard-duplicate"
            text: "Duplicate"
            flat: true
            onClicked: wizard.vm.changeTool(wizard.vm.editingId, "duplicate")
        }
        OverlayButton {
            objectName: "personal-wizard-history"
            text: "History"
            flat: true
            onClicked: wizard.vm.showHistory(wizard.vm.editingId)
        }
        OverlayButton {
            objectName: "personal-wizard-export"
            text: "Export"
            flat: true
            onClicked: wizard.vm.exportTool(wizard.vm.editingId)
        }
        OverlayButton {
            objectName: "personal-wizard-delete"
            text: "Delete"
            flat: true
            onClicked: wizard.vm.changeTool(wizard.vm.editingId, "delete")
        }
    }

    FontMetrics {
        id: lineMetrics
        font.pixelSize: Math.round(13 * Theme.textScale)
    }
}
