import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The common layout of the office tools that read a file or text and answer: an optional
// header, the tool's form, a busy banner, the read-only "Result" with the status line below
// it, and at the foot the tool's main button, its further actions and "Copy".
//
// Controls are named after the frame's objectName: <name>-result, <name>-status,
// <name>-busy, <name>-run, <name>-copy and <name>-action-<key>.
Item {
    id: frame

    property string title: ""
    property string icon: "sparkle"
    property bool showHeader: true
    property bool busy: false
    property string busyLabel: ""
    property string status: ""
    property string resultText: ""
    // The main button; hidden while its label is empty.
    property string primaryLabel: ""
    property string primaryBusyLabel: ""
    // Further buttons between the main one and "Copy": a list of { key, label }.
    property var actions: []
    // The tool's form views, placed above the result.
    default property alias form: formColumn.data

    signal back()
    signal requestKeyboard()
    signal primaryClicked()
    signal actionClicked(string key)
    signal copyClicked()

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
                    visible: frame.showHeader
                    title: frame.title
                    icon: frame.icon
                    onBack: frame.back()
                }

                ColumnLayout {
                    id: formColumn
                    Layout.fillWidth: true
                    spacing: 10
                }

                OverlayBusyBanner {
                    objectName: frame.objectName + "-busy"
                    Layout.fillWidth: true
                    active: frame.busy
                    label: frame.busyLabel
                }

                OverlayFormGroup {
                    Layout.fillWidth: true
                    title: "Result"

                    OfficeTextBox {
                        name: frame.objectName + "-result"
                        width: parent.width
                        label: "Result"
                        readOnly: true
                        minLines: 4
                        maxLines: 8
                        text: frame.resultText
                        onRequestKeyboard: frame.requestKeyboard()
                    }
                    OverlayHint {
                        objectName: frame.objectName + "-status"
                        // Screen readers (and the desktop tests) read the status line.
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                        width: parent.width
                        visible: text.length > 0
                        text: frame.status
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

        OverlayPrimaryAction {
            objectName: frame.objectName + "-run"
            Layout.fillWidth: true
            visible: frame.primaryLabel.length > 0
            label: frame.primaryLabel
            busyLabel: frame.primaryBusyLabel
            busy: frame.busy
            iconName: "sparkle"
            onClicked: frame.primaryClicked()
        }
        OverlayActions {
            Layout.fillWidth: true
            Repeater {
                visible: false
                model: frame.actions
                delegate: OverlayButton {
                    required property var modelData
                    objectName: frame.objectName + "-action-" + modelData.key
                    text: modelData.label
                    enabled: !frame.busy
                    onClicked: frame.actionClicked(modelData.key)
                }
            }
            OverlayButton {
                objectName: frame.objectName + "-copy"
                text: "Copy"
                enabled: !frame.busy
                onClicked: frame.copyClicked()
            }
        }
    }
}
