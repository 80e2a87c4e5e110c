import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The setup page: the next recording's name, people, agenda and time, the voice source and
// language, the devices, consent and the local copy; then the saved meetings with a search.
Flickable {
    id: page

    property MeetingWorkspaceViewModel vm

    contentWidth: width
    contentHeight: column.implicitHeight + 4
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: page.width
        spacing: 10

        OverlayFormGroup {
            Layout.fillWidth: true

            OverlayTextField {
                objectName: "meeting-title"
                width: parent.width
                placeholderText: "Meeting name"
                Accessible.name: "Meeting name"
                text: page.vm.title
                onTextEdited: page.vm.title = text
                onPressed: page.vm.requestKeyboard()
            }
            OverlayButton {
                objectName: "meeting-details-toggle"
                flat: true
                text: page.vm.detailsShown ? "Hide details" : "Add people, agenda, time"
                onClicked: page.vm.detailsShown = !page.vm.detailsShown
                contentItem: Row {
                    spacing: 6
                    OverlayIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: page.vm.detailsShown ? "compress" : "add"
                        color: Theme.palette.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.vm.detailsShown ? "Hide details" : "Add people, agenda, time"
                        color: Theme.palette.primary
                        font.pixelSize: Math.round(13 * Theme.textScale)
                        font.weight: Font.DemiBold
                    }
                }
            }
            OverlayTextField {
                objectName: "meeting-participants"
                visible: page.vm.detailsShown
                width: parent.width
                placeholderText: "People, separated by commas"
                Accessible.name: "People, separated by commas"
                text: page.vm.participants
                onTextEdited: page.vm.participants = text
                onPressed: page.vm.requestKeyboard()
            }
            OfficeTextBox {
                name: "meeting-agenda"
                visible: page.vm.detailsShown
                width: parent.width
                label: "Agenda"
                minLines: 2
                maxLines: 3
                text: page.vm.agenda
                onEdited: text => page.vm.agenda = text
                onRequestKeyboard: page.vm.requestKeyboard()
            }
            OverlayTextField {
                objectName: "meeting-time"
                visible: page.vm.detailsShown
                width: parent.width
                placeholderText: "Date and time"
                Accessible.name: "Date and time"
                text: page.vm.time
                onTextEdited: page.vm.time = text
                onPressed: page.vm.requestKeyboard()
            }
        }

        OverlayFormGroup {
            Layout.fillWidth: true

            OverlaySectionLabel {
                text: "Voice source"
            }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: [
                        { value: "microphone", label: "Mic" },
                        { value: "system", label: "System" },
                        { value: "both", label: "Both" }
                    ]
                    delegate: MeetingChoiceChip {
                        required property var modelData
                        objectName: "meeting-source-" + modelData.value
                        text: modelData.label
                        checked: page.vm.source === modelData.value
                        onClicked: page.vm.source = modelData.value
                    }
                }
            }
            OverlaySectionLabel {
                text: "Language"
            }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: [
                        { value: "en", label: "English", tip: "English" },
                        { value: "auto", label: "Detect", tip: "Detect the language automatically" }
                    ]
                    delegate: MeetingChoiceChip {
                        required property var modelData
                        objectName: "meeting-language-" + modelData.value
                        text: modelData.label
                        tip: modelData.tip
                        checked: page.vm.language === modelData.value
                        onClicked: page.vm.language = modelData.value
                    }
                }
            }
            MeetingDeviceField {
                width: parent.width
                visible: page.vm.source !== "system" && model.count > 0
                name: "meeting-mic-device"
                label: "Mic"
                model: page.vm.inputDevices
                currentIndex: page.vm.microphoneIndex
                summary: page.vm.microphoneSummary
                onChosen: index => page.vm.chooseMicrophone(index)
            }
            MeetingDeviceField {
                width: parent.width
                visible: page.vm.source !== "microphone" && model.count > 0
                name: "meeting-system-device"
                label: "System"
                model: page.vm.outputDevices
                currentIndex: page.vm.systemIndex
                summary: page.vm.systemSummary
                onChosen: index => page.vm.chooseSystem(index)
            }
            OverlaySwitch {
                objectName: "meeting-consent"
                width: parent.width
                text: "People know this is recorded"
                checked: page.vm.consent
                onToggled: page.vm.consent = checked
            }
            OverlaySwitch {
                objectName: "meeting-keep-audio"
                width: parent.width
                text: "Keep a local audio copy"
                checked: page.vm.keepAudio
                onToggled: page.vm.keepAudio = checked
            }
        }

        OverlayFormGroup {
            objectName: "meeting-saved"
            Layout.fillWidth: true
            // A search that matches nothing keeps its box, so it can be changed back.
            visible: page.vm.savedMeetings.count > 0 || page.vm.search.length > 0
            title: "Saved"

            OverlayTextField {
                objectName: "meeting-search"
                width: parent.width
                placeholderText: "Search"
                Accessible.name: "Search"
                text: page.vm.search
                onTextEdited: page.vm.search = text
                onPressed: page.vm.requestKeyboard()
            }
            RowLayout {
                width: parent.width
                visible: page.vm.pendingDeleteText.length > 0
                spacing: 8
                OverlayHint {
                    objectName: "meeting-deleted"
                    Layout.fillWidth: true
                    text: page.vm.pendingDeleteText
                }
                OverlayButton {
                    objectName: "meeting-undo-delete"
                    text: "Undo"
                    flat: true
                    onClicked: page.vm.undoDelete()
                }
            }
            OverlayHint {
                objectName: "meeting-search-empty"
                width: parent.width
                visible: page.vm.savedMeetings.count === 0 && page.vm.search.length > 0
                text: "No meeting matches"
            }
            Repeater {
                model: page.vm.savedMeetings
                delegate: OverlayCard {
                    id: row
                    required property string id
                    required property string title
                    required property string detail
                    objectName: "meeting-saved-" + id
                    width: parent.width
                    spacing: 8
                    tappable: true
                    Accessible.role: Accessible.Button
                    Accessible.name: title
                    onTapped: page.vm.openMeeting(id)

                    RowLayout {
                        width: parent.width
                        spacing: 6
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                width: parent.width
                                text: row.title
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.palette.onSurface
                                font.pixelSize: Math.round(13 * Theme.textScale)
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                text: row.detail
                                elide: Text.ElideRight
                                color: Theme.palette.onSurfaceVariant
                                font.pixelSize: Math.round(11 * Theme.textScale)
                            }
                        }
                        OverlayIconButton {
                            objectName: "meeting-delete-" + row.id
                            iconName: "delete"
                            tip: "Delete"
                            onClicked: page.vm.deleteMeeting(row.id)
                        }
                    }
                }
            }
        }
    }
}
