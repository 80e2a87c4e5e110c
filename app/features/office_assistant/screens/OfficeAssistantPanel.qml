import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The email and meeting assistant. Email: pick a tool, the selected message is in the box,
// write the draft into the box and copy it into the mail program. Meetings: notes typed,
// captured or loaded from a saved recording become minutes, an agenda and the like, which
// can be copied or saved as Word, PDF or CSV.
Item {
    id: panel
    objectName: "assistant"

    property QuilloryApp app
    property string category: "email"
    property string text: ""
    property string toolId: ""

    OfficeAssistantViewModel {
        id: vm
        app: panel.app
        category: panel.category
        initialTool: panel.toolId
        selectedText: panel.text
    }

    Component.onCompleted: vm.start()

    // Text the panel puts into the box (a selection, a draft, a recording) leaves the cursor
    // at its end.
    Connections {
        target: vm
        function onSourceReplaced() {
            const box = vm.email ? emailSource : notesSource
            box.area.cursorPosition = box.area.length
        }
    }

    // The header stays in place (Back always in reach) above the scrolling body.
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actionBar.top
        spacing: 0

        OverlayHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            title: vm.email ? "Email" : "Meetings"
            icon: vm.email ? "email" : "meeting"
            subtitle: vm.email
                      ? "Select the email text, write a draft, then copy it. You send it yourself."
                      : "Notes or a recording, then write"
            onBack: vm.back()
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A gap between the header and the body scrolling under it.
            Layout.topMargin: 8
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


                    // Meetings: the notes, where they come from, and what to write.
                    OverlayFormGroup {
                        Layout.fillWidth: true
                        visible: !vm.email

                        OfficeTextBox {
                            id: notesSource
                            name: vm.email ? "" : "assistant-source"
                            width: parent.width
                            label: "Paste or type notes"
                            minLines: 5
                            maxLines: 8
                            text: vm.source
                            onEdited: text => vm.source = text
                            onRequestKeyboard: vm.requestKeyboard()
                        }
                        Row {
                            spacing: 8
                            OverlayButton {
                                objectName: "assistant-capture"
                                text: "Capture selection"
                                enabled: !vm.busy
                                onClicked: vm.captureSelection()
                            }
                            OverlayButton {
                                objectName: "assistant-record"
                                text: "Record"
                                enabled: !vm.busy
                                onClicked: vm.record()
                            }
                        }
                        OfficeChoiceRow {
                            name: "assistant-meeting"
                            width: parent.width
                            visible: vm.hasMeetings
                            label: "Saved recording"
                            enabled: !vm.busy
                            model: vm.meetings
                            currentIndex: vm.meetingIndex
                            onChosen: index => vm.chooseMeeting(index)
                        }
                        MiniAppPicker {
                            objectName: vm.email ? "" : "assistant-tool"
                            width: parent.width
                            options: vm.tools
                            selectedId: vm.tool
                            enabled: !vm.busy
                            onChosen: id => vm.chooseTool(id)
                        }
                    }

                    OverlayFormGroup {
                        Layout.fillWidth: true
                        visible: !vm.email && vm.resultText.trim().length > 0
                        title: vm.toolLabel

                        OfficeTextBox {
                            name: "assistant-result"
                            width: parent.width
                            label: "The draft appears here"
                            readOnly: true
                            minLines: 6
                            maxLines: 12
                            text: vm.resultText
                            onRequestKeyboard: vm.requestKeyboard()
                        }
                    }

                    // Email: the tool, its instructions, and the message (or the draft).
                    OverlayFormGroup {
                        Layout.fillWidth: true
                        visible: vm.email
                        title: "Choose a tool"

                        MiniAppPicker {
                            objectName: vm.email ? "assistant-tool" : ""
                            width: parent.width
                            options: vm.tools
                            selectedId: vm.tool
                            enabled: !vm.busy
                            onChosen: id => vm.chooseTool(id)
                        }
                        OverlayHint {
                            objectName: "assistant-explanation"
                            width: parent.width
                            text: vm.explanation
                        }
                        OverlaySectionLabel {
                            width: parent.width
                            text: "Instructions for this draft (optional)"
                        }
                        OfficeTextBox {
                            name: "assistant-notes"
                            width: parent.width
                            label: "The draft must follow this. Agree to the amount. Ask for the link."
                            minLines: 2
                            maxLines: 4
                            text: vm.notes
                            onEdited: text => vm.notes = text
                            onRequestKeyboard: vm.requestKeyboard()
                        }
                        OfficeChoiceRow {
                            name: "assistant-style"
                            width: parent.width
                            visible: vm.tool === "email_tone"
                            label: "Style"
                            enabled: !vm.busy
                            model: vm.styles
                            currentIndex: vm.styleIndex
                            onChosen: index => vm.chooseStyle(index)
                        }
                    }

                    OverlaySectionLabel {
                        objectName: "assistant-source-label"
                        Layout.fillWidth: true
                        visible: vm.email
                        text: vm.sourceLabel
                    }
                    OfficeTextBox {
                        id: emailSource
                        name: vm.email ? "assistant-source" : ""
                        Layout.fillWidth: true
                        visible: vm.email
                        enabled: !vm.busy
                        label: "Selected text appears here. You can also type or paste."
                        minLines: 6
                        maxLines: 10
                        text: vm.source
                        onEdited: text => vm.source = text
                        onRequestKeyboard: vm.requestKeyboard()
                    }

                    OverlayBusyBanner {
                        objectName: "assistant-busy"
                        Layout.fillWidth: true
                        active: vm.busy
                        label: vm.runBusyLabel
                    }
                    OverlayHint {
                        objectName: "assistant-status"
                        // Screen readers (and the desktop tests) read the status line.
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                        Layout.fillWidth: true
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

        // The export formats, shown above the actions while "Export" is open.
        OverlayActions {
            id: exportMenu
            property bool open: false
            Layout.fillWidth: true
            visible: open && !vm.email
            Repeater {
                model: vm.exportFormats
                delegate: OverlayButton {
                    required property int index
                    readonly property var format: vm.exportFormats.get(index)
                    objectName: "assistant-export-" + format.id
                    text: format.label
                    enabled: !vm.busy
                    onClicked: {
                        exportMenu.open = false
                        vm.exportAs(format.id)
                    }
                }
            }
        }
        OverlayPrimaryAction {
            objectName: "assistant-run"
            Layout.fillWidth: true
            label: vm.runLabel
            busyLabel: vm.runBusyLabel
            busy: vm.busy
            iconName: "sparkle"
            onClicked: vm.run()
        }
        OverlayActions {
            Layout.fillWidth: true
            OverlayButton {
                objectName: "assistant-copy"
                text: vm.email ? "Copy draft" : "Copy"
                onClicked: vm.copy()
            }
            OverlayButton {
                objectName: "assistant-retry"
                visible: vm.email
                text: "Try again"
                enabled: !vm.busy
                onClicked: vm.tryAgain()
            }
            OverlayButton {
                objectName: "assistant-export"
                visible: !vm.email
                text: "Export"
                enabled: !vm.busy && vm.resultText.trim().length > 0
                ToolTip.visible: hovered
                ToolTip.text: "Export as Word, PDF, or CSV"
                onClicked: exportMenu.open = !exportMenu.open
            }
        }
    }
}
