import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The backend's status line with a re-check, its address, the echo test and the last error.
Item {
    id: panel

    property QuilloryApp app

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    DiagnosticsViewModel {
        id: vm
        app: panel.app
    }

    function dotColor(role) {
        switch (role) {
        case "success": return Theme.success
        case "tertiary": return Theme.palette.tertiary
        case "error": return Theme.palette.error
        default: return Theme.palette.outline
        }
    }

    ColumnLayout {
        id: content
        width: panel.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            OverlayStatusDot {
                color: panel.dotColor(vm.statusColorRole)
            }
            Text {
                objectName: "diagnostics-status"
                Layout.fillWidth: true
                text: vm.statusText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.palette.onSurface
                font.pixelSize: Math.round(13 * Theme.textScale)
                font.weight: Font.DemiBold
            }
            OverlayIconButton {
                objectName: "diagnostics-refresh"
                iconName: "refresh"
                tip: "Refresh health"
                onClicked: vm.refresh()
            }
        }

        OverlayHint {
            Layout.fillWidth: true
            text: vm.apiHint
        }
        OverlayHint {
            objectName: "diagnostics-desktop-shortcut"
            Layout.fillWidth: true
            visible: text.length > 0
            text: vm.desktopShortcutLine
        }
        OverlayHint {
            objectName: "diagnostics-model"
            Layout.fillWidth: true
            visible: text.length > 0
            error: !vm.modelReady
            text: vm.modelLine
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                OverlaySectionLabel {
                    text: "Echo"
                }
                OverlayTextArea {
                    id: echoField
                    objectName: "diagnostics-echo"
                    Layout.fillWidth: true
                    // One to two lines.
                    Layout.maximumHeight: topPadding + bottomPadding + 2.6 * font.pixelSize
                    text: vm.defaultEchoText
                    clip: true
                    font.pixelSize: Math.round(14 * Theme.textScale)
                    Accessible.name: "Echo"
                    onPressed: vm.requestKeyboard()
                }
            }
            OverlayButton {
                objectName: "diagnostics-send-echo"
                text: "Send echo"
                onClicked: vm.sendEcho(echoField.text)
            }
        }

        OverlayHint {
            objectName: "diagnostics-echo-result"
            Layout.fillWidth: true
            visible: vm.hasEcho
            text: vm.echoResult
        }

        OverlayHint {
            objectName: "diagnostics-error"
            Layout.fillWidth: true
            visible: vm.hasError
            error: true
            text: vm.errorMessage
        }
    }
}
