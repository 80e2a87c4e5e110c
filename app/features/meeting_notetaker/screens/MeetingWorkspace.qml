import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The meeting notetaker: the setup form, the live page while recording, and the workspace of
// a saved meeting, under one header. The recorder does the work; this panel shows its state.
Item {
    id: panel
    objectName: "meeting-workspace"

    property QuilloryApp app

    MeetingWorkspaceViewModel {
        id: panelVm
        app: panel.app
    }
    // The devices are asked for once, when the panel is first shown.
    Component.onCompleted: panelVm.loadDevices()

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 6
        anchors.bottomMargin: 12
        spacing: 8

        OverlayHeader {
            Layout.fillWidth: true
            title: "Meeting Notetaker"
            icon: "mic"
            onBack: panelVm.back()

            Rectangle {
                objectName: "meeting-live-chip"
                visible: panelVm.recording
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: liveRow.implicitWidth + 14
                implicitHeight: 24
                radius: 8
                color: Theme.palette.surfaceContainer
                Accessible.role: Accessible.StaticText
                Accessible.name: panelVm.paused ? "Paused" : "Live"
                Row {
                    id: liveRow
                    anchors.centerIn: parent
                    spacing: 5
                    OverlayStatusDot {
                        anchors.verticalCenter: parent.verticalCenter
                        color: panelVm.paused ? Theme.palette.outline : Theme.palette.error
                    }
                    Text {
                        text: panelVm.paused ? "Paused" : "Live"
                        color: Theme.palette.onSurface
                        font.pixelSize: Math.round(12 * Theme.textScale)
                    }
                }
            }
            OverlayButton {
                objectName: "meeting-minimise"
                visible: panelVm.recording
                flat: true
                text: "Minimise"
                onClicked: panelVm.minimise()
            }
            OverlayButton {
                objectName: "meeting-record-again"
                visible: panelVm.showRecordAgain
                flat: true
                text: "Record again"
                onClicked: panelVm.recordAgain()
            }
        }

        OverlayHint {
            objectName: "meeting-message"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panelVm.message
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            OverlayBusyPanel {
                objectName: "meeting-busy"
                anchors.fill: parent
                visible: panelVm.working
                label: "Working on it"
            }
            Loader {
                id: pageLoader
                anchors.fill: parent
                visible: !panelVm.working && !panelVm.confirmingExport
                active: !panelVm.working
                sourceComponent: panelVm.page === "live" ? livePage : (panelVm.page === "workspace" ? workspacePage : setupPage)
            }

            // Asked before anything of the meeting leaves for a file.
            OverlayCard {
                objectName: "meeting-export-confirm"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: panelVm.confirmingExport
                spacing: 14
                Accessible.role: Accessible.Dialog
                Accessible.name: "Export meeting content"

                Text {
                    width: parent.width
                    text: "Export meeting content"
                    wrapMode: Text.Wrap
                    color: Theme.palette.onSurface
                    font.pixelSize: Math.round(15 * Theme.textScale)
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: "The file can include names, decisions and other meeting information. Continue only if you are allowed to share it."
                    wrapMode: Text.Wrap
                    color: Theme.palette.onSurfaceVariant
                    font.pixelSize: Math.round(13 * Theme.textScale)
                }
                OverlayActions {
                    width: parent.width
                    OverlayButton {
                        objectName: "meeting-export-cancel"
                        flat: true
                        text: "Cancel"
                        onClicked: panelVm.confirmExport(false)
                    }
                    OverlayButton {
                        objectName: "meeting-export-ok"
                        highlighted: true
                        text: "Export"
                        onClicked: panelVm.confirmExport(true)
                    }
                }
            }
        }

        OverlayHint {
            objectName: "meeting-notice"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panelVm.status
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        OverlayPrimaryAction {
            objectName: "meeting-start"
            Layout.alignment: Qt.AlignRight
            visible: !panelVm.working && panelVm.page !== "live" && panelVm.page !== "workspace"
            label: "Start recording"
            busyLabel: "Starting"
            busy: false
            iconName: "mic"
            onClicked: panelVm.startRecording()
        }
    }

    Component {
        id: setupPage
        MeetingSetupPage {
            vm: panelVm
        }
    }
    Component {
        id: livePage
        MeetingLivePage {
            vm: panelVm
        }
    }
    Component {
        id: workspacePage
        MeetingWorkspacePage {
            vm: panelVm
        }
    }
}
