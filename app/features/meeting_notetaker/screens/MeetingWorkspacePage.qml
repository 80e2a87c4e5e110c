import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The workspace page of one saved meeting: its status, title and participants, the tabs
// (transcript, notes and the generated documents), and Create, Copy and Export.
ColumnLayout {
    id: page

    property MeetingWorkspaceViewModel vm
    property bool creating: false

    spacing: 8

    Flickable {
        id: flick
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: width
        contentHeight: column.implicitHeight + 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 10

            OverlayCard {
                Layout.fillWidth: true
                spacing: 10

                RowLayout {
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        objectName: "meeting-status"
                        implicitWidth: statusRow.implicitWidth + 16
                        implicitHeight: 26
                        radius: 8
                        color: Theme.palette.surfaceContainer
                        border.width: 1
                        border.color: Theme.palette.outlineVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: page.vm.statusLabel
                        Row {
                            id: statusRow
                            anchors.centerIn: parent
                            spacing: 5
                            OverlayStatusDot {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: page.vm.statusIcon === "dot"
                                color: Theme.palette.error
                            }
                            OverlayIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: page.vm.statusIcon !== "dot"
                                name: page.vm.statusIcon === "dot" ? "mic" : page.vm.statusIcon
                                size: 14
                                color: page.vm.statusFailed ? Theme.palette.error : Theme.palette.onSurfaceVariant
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.vm.statusLabel
                                color: page.vm.statusFailed ? Theme.palette.error : Theme.palette.onSurface
                                font.pixelSize: Math.round(12 * Theme.textScale)
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "meeting-line-count"
                        text: page.vm.lineCountText
                        color: Theme.palette.onSurfaceVariant
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                }
                OverlaySectionLabel {
                    text: "Title"
                }
                MeetingEditableField {
                    width: parent.width
                    vm: page.vm
                    key: page.vm.titleKey
                    name: "meeting-title-field"
                    label: "Meeting name"
                    text: page.vm.meetingTitle
                }
                OverlaySectionLabel {
                    text: "Participants"
                }
                MeetingEditableField {
                    width: parent.width
                    vm: page.vm
                    key: page.vm.peopleKey
                    name: "meeting-people-field"
                    label: "Names, separated by commas"
                    text: page.vm.meetingParticipants
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: page.vm.tabs
                    delegate: MeetingChoiceChip {
                        required property string value
                        required property string label
                        objectName: "meeting-tab-" + value
                        text: label
                        tip: value
                        checked: page.vm.tab === value
                        onClicked: page.vm.selectTab(value)
                    }
                }
            }

            // The transcript: one card per line with its time, speaker and text.
            OverlayHint {
                objectName: "meeting-transcript-empty"
                Layout.fillWidth: true
                visible: page.vm.body === "transcript" && page.vm.transcript.count === 0
                text: "No transcript yet."
            }
            Column {
                objectName: "meeting-transcript"
                Layout.fillWidth: true
                visible: page.vm.body === "transcript"
                spacing: 8
                Repeater {
                    model: page.vm.body === "transcript" ? page.vm.transcript : null
                    delegate: OverlayCard {
                        id: lineCard
                        required property string id
                        required property string stamp
                        required property string speaker
                        required property string text
                        required property string speakerKey
                        required property string textKey
                        width: parent.width
                        spacing: 8

                        RowLayout {
                            width: parent.width
                            spacing: 8
                            Text {
                                text: lineCard.stamp
                                color: Theme.palette.primary
                                font.pixelSize: Math.round(12 * Theme.textScale)
                                font.weight: Font.DemiBold
                            }
                            MeetingEditableField {
                                Layout.fillWidth: true
                                vm: page.vm
                                key: lineCard.speakerKey
                                name: "meeting-speaker-" + lineCard.id
                                label: "Speaker"
                                text: lineCard.speaker
                            }
                        }
                        MeetingEditableField {
                            width: parent.width
                            vm: page.vm
                            key: lineCard.textKey
                            name: "meeting-text-" + lineCard.id
                            label: "What they said"
                            text: lineCard.text
                            maxLines: 4
                        }
                    }
                }
            }

            MeetingNotesView {
                objectName: "meeting-notes"
                Layout.fillWidth: true
                visible: page.vm.body === "notes"
                vm: page.vm
            }

            // The output of the tab's generator.
            Column {
                objectName: "meeting-output"
                Layout.fillWidth: true
                visible: page.vm.body === "output"
                spacing: 8
                OverlayHint {
                    objectName: "meeting-output-empty"
                    width: parent.width
                    visible: !page.vm.hasOutput
                    text: "Nothing here yet. Create it from the transcript."
                }
                OverlayButton {
                    objectName: "meeting-output-create"
                    visible: !page.vm.hasOutput
                    enabled: !page.vm.working
                    text: page.vm.createLabel
                    onClicked: page.vm.createCurrent()
                }
                OverlayHint {
                    objectName: "meeting-output-stale"
                    width: parent.width
                    visible: page.vm.hasOutput && page.vm.outputStale
                    text: "The transcript changed after this was written. Create it again to refresh. This copy is kept."
                }
                OverlaySectionLabel {
                    visible: page.vm.hasOutput
                    text: "Draft"
                }
                MeetingEditableField {
                    width: parent.width
                    visible: page.vm.hasOutput
                    vm: page.vm
                    key: page.vm.outputKey
                    name: "meeting-output-draft"
                    label: "Edit, then save"
                    text: page.vm.outputContent
                    minLines: 6
                    maxLines: 12
                }
                OverlayButton {
                    objectName: "meeting-output-save"
                    visible: page.vm.hasOutput
                    text: "Save edits"
                    onClicked: page.vm.saveOutput()
                }
            }
        }
    }

    // The Create menu: the six generators, inside the panel.
    OverlayCard {
        objectName: "meeting-create-menu"
        Layout.fillWidth: true
        visible: page.creating
        spacing: 6
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Create"
        Repeater {
            model: page.vm.generators
            delegate: OverlayButton {
                required property string id
                required property string label
                objectName: "meeting-create-" + id
                width: parent.width
                flat: true
                text: label
                enabled: !page.vm.working
                Accessible.role: Accessible.MenuItem
                onClicked: {
                    page.creating = false
                    page.vm.generate(id)
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        OverlayButton {
            objectName: "meeting-create"
            text: "Create"
            enabled: !page.vm.working
            Accessible.role: Accessible.ButtonMenu
            onClicked: page.creating = !page.creating
        }
        OverlayButton {
            objectName: "meeting-copy"
            text: "Copy"
            onClicked: page.vm.copyCurrent()
        }
        OverlayComboBox {
            objectName: "meeting-format"
            Layout.fillWidth: true
            Layout.minimumWidth: 70
            model: page.vm.exportFormats
            textRole: "label"
            valueRole: "id"
            currentIndex: page.vm.exportFormatIndex
            Accessible.name: "Export format"
            onActivated: index => page.vm.chooseExportFormat(index)
        }
        OverlayButton {
            objectName: "meeting-export"
            text: "Export"
            highlighted: true
            enabled: !page.vm.busy
            onClicked: page.vm.requestExport()
        }
    }
    OverlayButton {
        objectName: "meeting-open-export"
        Layout.alignment: Qt.AlignRight
        visible: page.vm.exportedPath.length > 0
        flat: true
        text: "Open exported file"
        onClicked: page.vm.openExported()
    }
}
