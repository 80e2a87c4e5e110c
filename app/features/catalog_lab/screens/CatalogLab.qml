import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The catalog lab, for developers: the built-in tools by category, an editor for one tool's
// texts and model settings, its export for the catalogue files and a reset to them. Behind a
// code when the backend asks for one.
Item {
    id: panel
    objectName: "catalog-lab"

    property QuilloryApp app

    CatalogLabViewModel {
        id: vm
        app: panel.app
    }

    // The status is checked (and the list loaded) once the first frame is out.
    Component.onCompleted: Qt.callLater(vm.start)

    component FieldLabel: Text {
        Layout.fillWidth: true
        color: Theme.palette.onSurfaceVariant
        font.pixelSize: Math.round(12 * Theme.textScale)
    }
    // A text box that grows from `minLines` to `maxLines` and scrolls beyond.
    component LinesField: ScrollView {
        id: box
        property alias text: area.text
        property alias area: area
        property int minLines: 2
        property int maxLines: 6
        property string label: ""
        signal edited(string text)
        signal tapped()
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.max(area.contentHeight, minLines * metrics.lineSpacing),
                                         maxLines * metrics.lineSpacing) + area.topPadding + area.bottomPadding
        contentWidth: availableWidth
        clip: true
        OverlayTextArea {
            id: area
            Accessible.name: box.label
            onTextChanged: box.edited(text)
            onPressed: box.tapped()
        }
        FontMetrics {
            id: metrics
            font: area.font
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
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

                OverlayHeader {
                    Layout.fillWidth: true
                    title: "Catalog lab"
                    icon: "flask"
                    subtitle: vm.subtitle
                    onBack: vm.back()
                }

                OverlayHint {
                    objectName: "lab-off"
                    Layout.fillWidth: true
                    visible: vm.screen === "off"
                    text: "Catalog lab is off. Set DEV_CATALOG_LAB=true in backend/.env and restart the backend."
                }

                OverlayHint {
                    objectName: "lab-notice"
                    Layout.fillWidth: true
                    visible: vm.screen !== "off" && text.length > 0
                    text: vm.notice
                }

                OverlayBusyPanel {
                    objectName: "lab-loading"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 180
                    visible: vm.screen === "loading"
                    label: "Loading catalog"
                }

                // The gate.
                OverlayFormGroup {
                    objectName: "lab-gate"
                    Layout.fillWidth: true
                    visible: vm.screen === "gate"
                    title: "Unlock"

                    OverlayHint {
                        width: parent.width
                        text: "Enter the code from DEV_CATALOG_LAB_CODE in backend/.env."
                    }
                    OverlayTextField {
                        id: codeField
                        objectName: "lab-code"
                        width: parent.width
                        echoMode: TextInput.Password
                        secret: true
                        placeholderText: "Lab code"
                        Accessible.name: "Lab code"
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        onTextEdited: vm.setCode(text)
                        onPressed: vm.requestKeyboard()
                        onAccepted: vm.unlock()
                    }
                    OverlayPrimaryAction {
                        objectName: "lab-unlock"
                        width: parent.width
                        label: "Unlock"
                        busyLabel: "Checking"
                        busy: vm.working
                        iconName: "lock_open"
                        onClicked: vm.unlock()
                    }
                }

                // The list.
                OverlayFormGroup {
                    objectName: "lab-list"
                    Layout.fillWidth: true
                    visible: vm.screen === "list"
                    title: "Built-in tools"

                    FieldLabel {
                        width: parent.width
                        text: "Category"
                    }
                    OverlayComboBox {
                        objectName: "lab-category"
                        width: parent.width
                        Accessible.name: "Category"
                        model: vm.categoryLabels
                        currentIndex: vm.categoryIndex
                        onActivated: index => vm.chooseCategory(index)
                    }
                    OverlayHint {
                        width: parent.width
                        text: "Edits stay in the local DB while the lab is on. Export and paste into Python before shipping."
                    }
                    Repeater {
                        model: vm.tools
                        delegate: OverlayCard {
                            id: row
                            required property string toolId
                            required property string title
                            required property string subtitle
                            objectName: "lab-tool-" + toolId
                            width: parent ? parent.width : 0
                            spacing: 10
                            tappable: true
                            Accessible.role: Accessible.Button
                            Accessible.name: title
                            onTapped: vm.openTool(toolId)

                            Text {
                                width: parent.width
                                text: row.title
                                elide: Text.ElideRight
                                color: Theme.palette.onSurface
                                font.pixelSize: Math.round(14 * Theme.textScale)
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "lab-tool-subtitle-" + row.toolId
                                width: parent.width
                                text: row.subtitle
                                elide: Text.ElideRight
                                color: Theme.palette.onSurfaceVariant
                                font.pixelSize: Math.round(12 * Theme.textScale)
                            }
                        }
                    }
                }

                // The editor.
                OverlayFormGroup {
                    objectName: "lab-editor"
                    Layout.fillWidth: true
                    visible: vm.screen === "editor"
                    title: vm.openToolId

                    OverlayButton {
                        objectName: "lab-back-to-list"
                        text: "Back to list"
                        flat: true
                        onClicked: vm.closeEditor()
                    }
                    ColumnLayout {
                        width: parent.width
                        spacing: 6

                        FieldLabel { text: "Name" }
                        OverlayTextField {
                            objectName: "lab-name"
                            Layout.fillWidth: true
                            Accessible.name: "Name"
                            text: vm.name
                            onTextEdited: vm.name = text
                            onPressed: vm.requestKeyboard()
                        }
                        FieldLabel { text: "Description" }
                        LinesField {
                            area.objectName: "lab-description"
                            label: "Description"
                            minLines: 2
                            maxLines: 2
                            text: vm.description
                            onEdited: text => vm.description = text
                            onTapped: vm.requestKeyboard()
                        }
                        FieldLabel { text: "System instruction" }
                        LinesField {
                            area.objectName: "lab-system-instruction"
                            label: "System instruction"
                            minLines: 4
                            maxLines: 10
                            text: vm.systemInstruction
                            onEdited: text => vm.systemInstruction = text
                            onTapped: vm.requestKeyboard()
                        }
                        FieldLabel { text: "User prompt template" }
                        LinesField {
                            area.objectName: "lab-user-prompt"
                            label: "User prompt template"
                            minLines: 2
                            maxLines: 6
                            text: vm.userPromptTemplate
                            onEdited: text => vm.userPromptTemplate = text
                            onTapped: vm.requestKeyboard()
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: 6
                                FieldLabel { text: "Temperature" }
                                OverlayTextField {
                                    objectName: "lab-temperature"
                                    Layout.fillWidth: true
                                    Accessible.name: "Temperature"
                                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                                    text: vm.temperature
                                    onTextEdited: vm.temperature = text
                                    onPressed: vm.requestKeyboard()
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: 6
                                FieldLabel { text: "Max tokens" }
                                OverlayTextField {
                                    objectName: "lab-max-tokens"
                                    Layout.fillWidth: true
                                    Accessible.name: "Max tokens"
                                    inputMethodHints: Qt.ImhDigitsOnly
                                    text: vm.maxTokens
                                    onTextEdited: vm.maxTokens = text
                                    onPressed: vm.requestKeyboard()
                                }
                            }
                        }
                        Switch {
                            objectName: "lab-enabled"
                            text: "Enabled"
                            Accessible.name: "Enabled"
                            checked: vm.toolEnabled
                            onToggled: vm.toolEnabled = checked
                        }
                        OverlayBusyBanner {
                            Layout.fillWidth: true
                            label: "Saving"
                            active: vm.working
                        }
                        OverlayPrimaryAction {
                            objectName: "lab-save"
                            Layout.fillWidth: true
                            label: "Save"
                            busyLabel: "Saving"
                            busy: vm.working
                            iconName: "check"
                            onClicked: vm.save()
                        }
                        OverlayActions {
                            Layout.fillWidth: true
                            OverlayButton {
                                objectName: "lab-copy-export"
                                text: "Copy export"
                                enabled: !vm.working
                                onClicked: vm.copyExport()
                            }
                            OverlayButton {
                                objectName: "lab-reset"
                                text: "Reset to code"
                                enabled: !vm.working
                                onClicked: vm.resetTool()
                            }
                        }
                        TextEdit {
                            objectName: "lab-export-text"
                            Layout.fillWidth: true
                            visible: vm.exportText.length > 0
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            text: vm.exportText
                            color: Theme.palette.onSurfaceVariant
                            font.family: "monospace"
                            font.pixelSize: Math.round(11 * Theme.textScale)
                        }
                    }
                }
            }
        }
    }
}
