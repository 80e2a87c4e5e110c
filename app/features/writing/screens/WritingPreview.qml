import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The writing panel: pick a tool and its options, edit or capture the text, run the tool,
// compare, then replace or copy. For "Encrypt / Decrypt" the local form takes the run's place.
Item {
    id: panel
    objectName: "writing-preview"

    property QuilloryApp app

    WritingPreviewViewModel {
        id: vm
        app: panel.app
        deletionColour: Theme.palette.error
        insertionColour: Theme.palette.primary
        // The adopted text is in the box once the binding has run.
        onSourceAdopted: Qt.callLater(function () {
            sourceArea.cursorPosition = sourceArea.length;
        })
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
                    title: "Writing"
                    icon: vm.headerIcon
                    subtitle: vm.subtitle
                    onBack: vm.back()
                }

                OverlayFormGroup {
                    Layout.fillWidth: true
                    title: "Choose a tool"

                    WritingToolPicker {
                        objectName: "writing-tool"
                        width: parent.width
                        tools: vm.tools
                        currentId: vm.toolId
                        enabled: !vm.busy
                        onChosen: id => vm.selectTool(id)
                    }
                    OverlayHint {
                        objectName: "writing-source-label"
                        width: parent.width
                        visible: vm.sourceLabelHint.length > 0
                        text: vm.sourceLabelHint
                    }
                    Repeater {
                        model: vm.options
                        delegate: RowLayout {
                            required property string key
                            required property string label
                            required property var choices
                            required property string value
                            width: parent ? parent.width : 0
                            spacing: 8
                            Text {
                                text: label
                                color: Theme.palette.onSurfaceVariant
                                font.pixelSize: Math.round(12 * Theme.textScale)
                            }
                            OverlayComboBox {
                                objectName: "writing-option-" + key
                                Layout.fillWidth: true
                                model: choices
                                currentIndex: choices.indexOf(value)
                                enabled: !vm.busy
                                onActivated: index => vm.setOption(key, choices[index])
                            }
                        }
                    }
                }

                OverlaySectionLabel {
                    text: vm.sourceSectionLabel
                }

                WritingTextPane {
                    objectName: "writing-diff-source"
                    Layout.fillWidth: true
                    visible: vm.showDiffPane
                    rich: true
                    text: vm.diffSourceHtml
                }

                ScrollView {
                    id: sourceScroll
                    Layout.fillWidth: true
                    visible: !vm.showDiffPane
                    // Between the tool's minimum and six lines; longer texts scroll.
                    Layout.preferredHeight: Math.min(Math.max(sourceArea.contentHeight, vm.sourceMinLines * sourceMetrics.lineSpacing),
                                                     6 * sourceMetrics.lineSpacing) + sourceArea.topPadding + sourceArea.bottomPadding
                    implicitWidth: 120
                    contentWidth: availableWidth
                    clip: true
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                    OverlayTextArea {
                        id: sourceArea
                        objectName: "writing-source"
                        text: vm.sourceText
                        onTextChanged: vm.sourceText = text
                        placeholderText: vm.sourcePlaceholder
                        Accessible.name: vm.sourceSectionLabel
                        enabled: !vm.busy
                        onPressed: vm.requestKeyboard()
                    }
                    FontMetrics {
                        id: sourceMetrics
                        font: sourceArea.font
                    }
                }

                Loader {
                    id: secureForm
                    Layout.fillWidth: true
                    active: vm.secure
                    visible: active
                    sourceComponent: SecureTextForm {
                        app: panel.app
                        sourceText: vm.sourceText
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: vm.showRevisedRow
                    spacing: 8
                    OverlaySectionLabel {
                        Layout.fillWidth: true
                        text: "Revised"
                    }
                    Text {
                        text: "Differences"
                        color: Theme.palette.onSurfaceVariant
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                    OverlaySwitch {
                        objectName: "writing-diff-switch"
                        Accessible.name: "Differences"
                        checked: vm.diffOn
                        onToggled: vm.toggleDiff()
                    }
                }
                WritingTextPane {
                    objectName: "writing-revised"
                    Layout.fillWidth: true
                    visible: vm.showRevisedRow && !vm.diffOn
                    highlighted: true
                    text: vm.previewText
                }
                WritingTextPane {
                    objectName: "writing-diff-revised"
                    Layout.fillWidth: true
                    visible: vm.showRevisedRow && vm.diffOn
                    highlighted: true
                    rich: true
                    text: vm.diffRevisedHtml
                }

                OverlayHint {
                    objectName: "writing-phase-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.phaseHint
                }
                OverlayNotice {
                    objectName: "writing-model-notice"
                    Layout.fillWidth: true
                    visible: vm.noModel
                    text: vm.noteHint
                }
                OverlayHint {
                    objectName: "writing-note-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0 && !vm.noModel
                    text: vm.noteHint
                }
                OverlayHint {
                    objectName: "writing-error-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    error: true
                    text: vm.errorHint
                }
                OverlayHint {
                    objectName: "writing-paste-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.pasteHint
                }
                OverlayHint {
                    objectName: "writing-capture-limit-hint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.captureLimitHint
                }

                OverlaySectionLabel {
                    visible: vm.showSecurePreview
                    text: "Preview"
                }
                WritingTextPane {
                    objectName: "writing-secure-preview"
                    Layout.fillWidth: true
                    visible: vm.showSecurePreview
                    highlighted: true
                    text: vm.previewText
                }


            }
        }
    }

    OverlayActionBar {
        id: actionBar
        objectName: "writing-action-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        OverlayPrimaryAction {
            objectName: "writing-run"
            Layout.fillWidth: true
            // Once there is a result, Replace is the main action and this one steps back.
            tonal: vm.replaceEnabled || (!vm.replaceOffered && vm.hasPreview)
            visible: !vm.secure
            label: vm.runLabel
            busyLabel: vm.busyLabel
            busy: vm.busy
            iconName: "sparkle"
            onClicked: vm.run()
        }
        OverlayActions {
            Layout.fillWidth: true
            OverlayButton {
                objectName: "writing-replace"
                visible: vm.replaceOffered
                text: vm.replaceLabel
                enabled: vm.replaceEnabled
                highlighted: vm.replaceEnabled
                onClicked: vm.replace()
            }
            OverlayButton {
                objectName: "writing-copy"
                text: "Copy"
                // Where nothing can be written back, copying is the main action.
                flat: vm.replaceOffered
                highlighted: !vm.replaceOffered && vm.copyEnabled
                enabled: vm.copyEnabled
                onClicked: vm.copy()
            }
            OverlayButton {
                objectName: "writing-retry"
                text: "Try again"
                flat: true
                visible: vm.retryVisible
                enabled: vm.retryEnabled
                onClicked: vm.retry()
            }
            OverlayButton {
                objectName: "writing-cancel"
                text: "Cancel"
                flat: true
                onClicked: vm.cancel()
            }
        }
    }
}
