import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The selection and the question about it, the answer, and putting the answer back.
Item {
    id: panel
    objectName: "selection-workbench"

    property QuilloryApp app
    // Wins over the title from the shell when not empty.
    property string titleOverride: ""

    SelectionWorkbenchViewModel {
        id: vm
        app: panel.app
        titleOverride: panel.titleOverride
        // A question set elsewhere (the palette, a tool) shows in the field; the user's own
        // typing is never echoed back into it.
        onAskPromptChanged: {
            if (askField.text !== vm.askPrompt)
                askField.text = vm.askPrompt;
        }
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

                OverlayHeader {
                    Layout.fillWidth: true
                    title: vm.title
                    icon: vm.headerIcon
                    subtitle: vm.subtitle
                    onBack: vm.back()
                }

                OverlaySectionLabel {
                    text: "Selected text"
                }
                WritingTextPane {
                    objectName: "workbench-selection"
                    Layout.fillWidth: true
                    visible: vm.hasSelection
                    maxLines: 6
                    text: vm.selectionText
                }
                OverlayHint {
                    objectName: "workbench-no-selection"
                    Layout.fillWidth: true
                    visible: !vm.hasSelection
                    text: vm.noSelectionText
                }

                OverlaySectionLabel {
                    visible: vm.askVisible
                    text: "Ask AI"
                }
                OverlayTextField {
                    id: askField
                    objectName: "workbench-ask"
                    Layout.fillWidth: true
                    visible: vm.askVisible
                    placeholderText: "Ask AI"
                    Component.onCompleted: text = vm.askPrompt
                    onTextChanged: vm.setAskPrompt(text)
                    onAccepted: vm.run()
                    onPressed: vm.requestKeyboard()
                    selectByMouse: true
                }


                OverlaySectionLabel {
                    visible: vm.hasPreview
                    text: "Preview"
                }
                WritingTextPane {
                    objectName: "workbench-preview"
                    Layout.fillWidth: true
                    visible: vm.hasPreview
                    highlighted: true
                    text: vm.previewText
                }

                OverlayNotice {
                    objectName: "workbench-model-notice"
                    Layout.fillWidth: true
                    visible: vm.noModel
                    text: vm.noteHint
                }
                OverlayHint {
                    objectName: "workbench-note-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0 && !vm.noModel
                    text: vm.noteHint
                }
                OverlayHint {
                    objectName: "workbench-error-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    error: true
                    text: vm.errorHint
                }
                OverlayHint {
                    objectName: "workbench-phase-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.phaseHint
                }
                OverlayHint {
                    objectName: "workbench-paste-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.pasteHint
                }
                OverlayHint {
                    objectName: "workbench-capture-limit-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.captureLimitHint
                }

            }
        }
    }

    OverlayActionBar {
        id: actionBar
        objectName: "workbench-action-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        OverlayPrimaryAction {
            objectName: "workbench-run"
            Layout.fillWidth: true
            // Once there is a result, Replace is the main action and this one steps back.
            tonal: vm.replaceEnabled || (!vm.replaceOffered && vm.hasPreview)
            label: vm.runLabel
            busyLabel: vm.busyLabel
            busy: vm.busy
            iconName: "sparkle"
            onClicked: vm.run()
        }
        OverlayActions {
            Layout.fillWidth: true
            OverlayButton {
                objectName: "workbench-replace"
                visible: vm.replaceOffered
                text: vm.replaceLabel
                enabled: vm.replaceEnabled
                highlighted: vm.replaceEnabled
                onClicked: vm.replace()
            }
            OverlayButton {
                objectName: "workbench-copy"
                text: "Copy"
                // Where nothing can be written back, copying is the main action.
                flat: vm.replaceOffered
                highlighted: !vm.replaceOffered && vm.copyEnabled
                enabled: vm.copyEnabled
                onClicked: vm.copy()
            }
            OverlayButton {
                objectName: "workbench-retry"
                text: "Try again"
                flat: true
                enabled: vm.retryEnabled
                onClicked: vm.retry()
            }
            OverlayButton {
                objectName: "workbench-cancel"
                text: "Cancel"
                flat: true
                onClicked: vm.cancel()
            }
        }
    }
}
