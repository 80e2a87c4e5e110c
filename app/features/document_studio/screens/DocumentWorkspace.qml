import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The documents panel: create a new document (the studio) or read one the user already has
// (the reader), switched with two segments. Switching drops the other side and its fields.
Item {
    id: panel
    objectName: "documents-workspace"

    property QuilloryApp app
    property string initialTab: "draft"
    property string readerAction: "summarise"

    DocumentWorkspaceViewModel {
        id: vm
        app: panel.app
        initialTab: panel.initialTab
    }

    component Segment: Rectangle {
        id: segment
        property string value: ""
        property string label: ""
        property string icon: ""
        readonly property bool selected: vm.tab === value

        Layout.fillWidth: true
        implicitHeight: 34
        radius: 10
        color: selected ? Theme.palette.primaryContainer : (area.containsMouse ? Theme.palette.surfaceContainerHigh : "transparent")
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: selected

        Row {
            anchors.centerIn: parent
            spacing: 6
            OverlayIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: segment.icon
                size: 16
                color: segment.selected ? Theme.palette.onPrimaryContainer : Theme.palette.onSurfaceVariant
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: segment.label
                color: segment.selected ? Theme.palette.onPrimaryContainer : Theme.palette.onSurface
                font.pixelSize: Math.round(13 * Theme.textScale)
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: vm.chooseTab(segment.value)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OverlayBody {
            Layout.fillWidth: true
            spacing: 14

            ColumnLayout {
                width: parent.width
                spacing: 10

                OverlayHeader {
                    Layout.fillWidth: true
                    title: vm.title
                    icon: vm.icon
                    subtitle: vm.subtitle
                    onBack: vm.back()
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: segments.implicitHeight + 8
                    radius: 12
                    color: Theme.palette.surfaceContainer
                    RowLayout {
                        id: segments
                        anchors.fill: parent
                        anchors.margins: 4
                        spacing: 4
                        Segment {
                            objectName: "documents-tab-draft"
                            value: "draft"
                            label: "Create"
                            icon: "edit"
                        }
                        Segment {
                            objectName: "documents-tab-read"
                            value: "read"
                            label: "Read file"
                            icon: "eye"
                        }
                    }
                }
                OverlayHint {
                    objectName: "documents-hint"
                    Layout.fillWidth: true
                    text: vm.hint
                }
            }
        }

        Loader {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: vm.tab === "read" ? readerPanel : studioPanel
        }
    }

    Component {
        id: studioPanel
        DocumentStudioPanel {
            app: panel.app
        }
    }
    Component {
        id: readerPanel
        DocumentReaderPanel {
            app: panel.app
            initialAction: panel.readerAction
            showHeader: false
        }
    }
}
