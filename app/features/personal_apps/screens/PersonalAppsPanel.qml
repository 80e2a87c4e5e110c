import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The personal tools panel: the list of the user's tools, the four-step editor and the
// runner, with the import, version history and export dialogs.
Item {
    id: panel
    objectName: "personal-apps"

    property QuilloryApp app
    // The route's inputs: the tool to run ("" for the list) and the selected text. The view
    // model takes the same from the shell when it attaches.
    property string toolId: ""
    property string text: ""

    PersonalAppsViewModel {
        id: vm
        app: panel.app
        onHistoryReady: text => {
            historyText.text = text
            historyDialog.shown = true
        }
    }

    // The list (or the tool to run) is asked for once the first frame is out.
    Component.onCompleted: Qt.callLater(vm.start)

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actionBar.visible ? actionBar.top : parent.bottom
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
                    icon: "apps"
                    subtitle: "Custom tools only transform text you supply. They cannot run code or open files."
                    onBack: vm.back()
                }

                OverlayHint {
                    objectName: "personal-notice"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: vm.notice
                }

                OverlayBusyPanel {
                    objectName: "personal-busy"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 180
                    visible: vm.working
                    label: vm.busyLabel
                }

                PersonalToolList {
                    objectName: "personal-list"
                    Layout.fillWidth: true
                    visible: !vm.working && vm.view === "list"
                    vm: vm
                    onImportRequested: importDialog.shown = true
                }

                PersonalToolWizard {
                    objectName: "personal-wizard"
                    Layout.fillWidth: true
                    visible: !vm.working && vm.view === "wizard"
                    vm: vm
                }

                PersonalToolRunner {
                    objectName: "personal-runner"
                    Layout.fillWidth: true
                    visible: !vm.working && vm.view === "run"
                    vm: vm
                }
            }
        }
    }

    OverlayActionBar {
        id: actionBar
        objectName: "personal-action-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: vm.view !== "list"

        OverlayActions {
            Layout.fillWidth: true
            visible: vm.view === "wizard"
            OverlayButton {
                objectName: "personal-previous"
                text: "Back"
                flat: true
                visible: vm.step >= 1
                enabled: !vm.working
                onClicked: vm.previous()
            }
            OverlayButton {
                objectName: "personal-next"
                text: "Next"
                highlighted: true
                visible: vm.step < 3
                enabled: !vm.working
                onClicked: vm.next()
            }
            OverlayButton {
                objectName: "personal-save"
                text: "Save"
                highlighted: true
                visible: vm.step === 3
                enabled: !vm.working
                onClicked: vm.save()
            }
        }

        OverlayPrimaryAction {
            objectName: "personal-run"
            Layout.fillWidth: true
            visible: vm.view === "run"
            // Once there is a result, its actions come first and the run button steps back.
            tonal: vm.output.length > 0
            label: vm.runLabel
            busyLabel: "Running tool"
            busy: vm.working
            iconName: "play"
            onClicked: vm.run()
        }
        OverlayActions {
            Layout.fillWidth: true
            visible: vm.view === "run" && (vm.canCopy || vm.canInsert || vm.canExport)
            OverlayButton {
                objectName: "personal-copy"
                text: "Copy"
                visible: vm.canCopy
                onClicked: vm.copyOutput()
            }
            OverlayButton {
                objectName: "personal-insert"
                text: "Insert"
                highlighted: !vm.pasteAwaiting
                visible: vm.canInsert
                onClicked: vm.insertOutput()
            }
            OverlayButton {
                objectName: "personal-confirm-paste"
                text: "Confirm paste"
                highlighted: true
                visible: vm.canInsert && vm.pasteAwaiting
                onClicked: vm.confirmPaste()
            }
            OverlayButton {
                objectName: "personal-export"
                text: "Export"
                visible: vm.canExport
                onClicked: {
                    savePath.text = vm.suggestedExportPath
                    saveDialog.shown = true
                }
            }
        }
    }

    PersonalToolDialog {
        id: importDialog
        objectName: "personal-import-dialog"
        anchors.fill: parent
        title: "Import tool"

        ScrollView {
            Layout.fillWidth: true
            // Three to six lines; a longer definition scrolls.
            Layout.preferredHeight: Math.min(Math.max(importText.contentHeight, 3 * importMetrics.lineSpacing),
                                             6 * importMetrics.lineSpacing) + importText.topPadding + importText.bottomPadding
            contentWidth: availableWidth
            clip: true
            OverlayTextArea {
                id: importText
                objectName: "personal-import-text"
                Accessible.name: "Definition"
                placeholderText: "Paste an quillory-tool definition"
                onPressed: vm.requestKeyboard()
                onTextChanged: importError.text = ""
                // A paste far larger than any definition would stall the panel while it is
                // laid out: it is refused before it reaches the field.
                Keys.onPressed: event => {
                    if (event.matches(StandardKey.Paste) && !vm.pasteFits(importText.length)) {
                        importError.text = vm.pasteTooLongText
                        event.accepted = true
                    }
                }
                // The middle button would paste the selection unchecked.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.MiddleButton
                }
            }
        }
        OverlayHint {
            id: importError
            objectName: "personal-import-error"
            Layout.fillWidth: true
            visible: text.length > 0
            error: true
        }
        FontMetrics {
            id: importMetrics
            font: importText.font
        }

        buttons: [
            OverlayButton {
                objectName: "personal-import-cancel"
                text: "Cancel"
                flat: true
                onClicked: {
                    importDialog.shown = false
                    importText.text = ""
                    importError.text = ""
                }
            },
            OverlayButton {
                objectName: "personal-import-confirm"
                text: "Import"
                highlighted: true
                onClicked: {
                    const text = importText.text
                    importDialog.shown = false
                    importText.text = ""
                    vm.importText(text)
                }
            }
        ]
    }

    PersonalToolDialog {
        id: historyDialog
        objectName: "personal-history-dialog"
        anchors.fill: parent
        title: "Version history"

        Text {
            id: historyText
            objectName: "personal-history-text"
            Layout.fillWidth: true
            Layout.maximumHeight: 280
            clip: true
            wrapMode: Text.Wrap
            color: Theme.palette.onSurface
            font.pixelSize: Math.round(13 * Theme.textScale)
        }

        buttons: [
            OverlayButton {
                objectName: "personal-history-close"
                text: "Close"
                highlighted: true
                onClicked: historyDialog.shown = false
            }
        ]
    }

    PersonalToolDialog {
        id: saveDialog
        objectName: "personal-save-dialog"
        anchors.fill: parent
        title: "Export result"

        Text {
            Layout.fillWidth: true
            text: "File (Text, .txt)"
            color: Theme.palette.onSurfaceVariant
            font.pixelSize: Math.round(12 * Theme.textScale)
        }
        OverlayTextField {
            id: savePath
            objectName: "personal-save-path"
            Layout.fillWidth: true
            Accessible.name: "File"
            onPressed: vm.requestKeyboard()
        }

        buttons: [
            OverlayButton {
                objectName: "personal-save-cancel"
                text: "Cancel"
                flat: true
                onClicked: saveDialog.shown = false
            },
            OverlayButton {
                objectName: "personal-save-confirm"
                text: "Save"
                highlighted: true
                onClicked: {
                    saveDialog.shown = false
                    vm.exportOutput(savePath.text)
                }
            }
        ]
    }
}
