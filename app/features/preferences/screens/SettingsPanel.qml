import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillory

// Appearance, shortcut and connection, in one scrolling list.
Item {
    id: panel

    property QuilloryApp app

    SettingsViewModel {
        id: vm
        app: panel.app
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: list
            x: 14
            y: 14
            width: flick.width - 28
            spacing: 12

            OverlayHeader {
                Layout.fillWidth: true
                title: "Settings"
                icon: "settings"
                subtitle: "Appearance, shortcut, and connection."
                onBack: vm.back()
            }

            OverlayCard {
                Layout.fillWidth: true
                DiagnosticsPanel {
                    width: parent.width
                    app: panel.app
                }
            }

            OverlayNavTile {
                objectName: "settings-catalog-lab"
                Layout.fillWidth: true
                visible: vm.catalogLabAvailable
                title: "Catalog lab"
                subtitle: "Fine-tune built-in tools before shipping"
                icon: "flask"
                onTapped: vm.openCatalogLab()
            }

            OverlayFormGroup {
                Layout.fillWidth: true
                title: "Theme"

                Row {
                    spacing: 6
                    Repeater {
                        model: [
                            { mode: "system", label: "System" },
                            { mode: "light", label: "Light" },
                            { mode: "dark", label: "Dark" }
                        ]
                        // A choice chip: outlined, filled with the primary container when chosen.
                        delegate: Button {
                            id: chip
                            required property var modelData
                            objectName: "settings-theme-" + modelData.mode
                            text: modelData.label
                            checked: vm.themeMode === modelData.mode
                            hoverEnabled: true
                            padding: 0
                            implicitWidth: chipLabel.implicitWidth + 28
                            implicitHeight: 32
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            onClicked: vm.setThemeMode(modelData.mode)

                            contentItem: Text {
                                id: chipLabel
                                text: chip.text
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                color: chip.checked ? Theme.palette.onPrimaryContainer : Theme.palette.onSurface
                                font.pixelSize: Math.round(13 * Theme.textScale)
                                font.weight: chip.checked ? Font.DemiBold : Font.Normal
                            }
                            background: Rectangle {
                                radius: 8
                                color: chip.checked ? Theme.palette.primaryContainer
                                     : (chip.hovered ? Theme.palette.surfaceContainerHigh : "transparent")
                                border.width: chip.checked ? 0 : 1
                                border.color: Theme.palette.outlineVariant
                            }
                        }
                    }
                }

                OverlaySectionLabel {
                    text: "UI scale"
                }

                RowLayout {
                    width: parent.width
                    spacing: 8
                    OverlaySlider {
                        id: scaleSlider
                        objectName: "settings-scale"
                        Accessible.name: "UI scale"
                        Layout.fillWidth: true
                        from: vm.scaleMin
                        to: vm.scaleMax
                        stepSize: vm.scaleStep
                        snapMode: Slider.SnapAlways
                        // A new scale lays the whole window out again: apply it when the handle
                        // is let go, so the slider never moves away under the pointer. Keys
                        // apply each step.
                        property real chosen: vm.uiScale
                        onMoved: {
                            chosen = value;
                            if (!pressed)
                                vm.setUiScale(value);
                        }
                        onPressedChanged: {
                            if (pressed)
                                chosen = value;
                            else
                                vm.setUiScale(chosen);
                        }
                        // Follows the stored scale, but never while the handle is held: any
                        // other change announced meanwhile would snap it back.
                        Binding on value {
                            value: vm.uiScale
                            when: !scaleSlider.pressed
                            restoreMode: Binding.RestoreNone
                        }
                    }
                    Text {
                        objectName: "settings-scale-value"
                        text: vm.scaleLabel(scaleSlider.value)
                        color: Theme.palette.onSurface
                        font.pixelSize: Math.round(13 * Theme.textScale)
                        font.weight: Font.DemiBold
                    }
                }
                // The stops under the track.
                Item {
                    width: parent.width
                    height: stopMetrics.height
                    Repeater {
                        model: vm.scaleDivisionCount + 1
                        Text {
                            required property int index
                            readonly property real stop: vm.scaleMin + index * vm.scaleStep
                            readonly property real track: scaleSlider.availableWidth - scaleSlider.handle.width
                            objectName: "settings-scale-stop-" + index
                            x: scaleSlider.leftPadding + scaleSlider.handle.width / 2 + track * index / vm.scaleDivisionCount
                               - width / 2
                            text: vm.scaleLabel(stop)
                            color: Theme.palette.onSurfaceVariant
                            font.pixelSize: Math.round(10 * Theme.textScale)
                        }
                    }
                    FontMetrics {
                        id: stopMetrics
                        font.pixelSize: Math.round(10 * Theme.textScale)
                    }
                }
            }

            OverlayFormGroup {
                Layout.fillWidth: true
                title: "Session"

                OverlaySwitch {
                    objectName: "settings-autostart"
                    width: parent.width
                    text: "Start with the session"
                    Accessible.name: text
                    checked: vm.startWithSession
                    onToggled: {
                        vm.setStartWithSession(checked);
                        // Shows what is on disk, also when the change failed.
                        checked = Qt.binding(() => vm.startWithSession);
                    }
                }

                OverlayHint {
                    objectName: "settings-autostart-error"
                    width: parent.width
                    visible: vm.autostartError.length > 0
                    error: true
                    text: vm.autostartError
                }
            }

            OverlayFormGroup {
                Layout.fillWidth: true
                title: "Shortcut"

                RowLayout {
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "settings-shortcut"
                        Layout.fillWidth: true
                        text: vm.shortcutText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: vm.hotkeyCapture ? Theme.palette.primary : Theme.palette.onSurface
                        font.pixelSize: Math.round(14 * Theme.textScale)
                        font.weight: Font.DemiBold
                    }
                    OverlayButton {
                        objectName: "settings-shortcut-change"
                        text: "Change"
                        onClicked: vm.changeShortcut()
                    }
                }

                OverlayHint {
                    objectName: "settings-desktop-shortcut"
                    width: parent.width
                    visible: text.length > 0
                    text: vm.desktopShortcutLine
                }
                OverlayHint {
                    objectName: "settings-shortcut-error"
                    width: parent.width
                    visible: vm.hotkeyError.length > 0
                    error: true
                    text: vm.hotkeyError
                }
            }

            // The access token of a shared backend; kept in the system's secret store.
            OverlayFormGroup {
                Layout.fillWidth: true
                title: "Backend access token"

                RowLayout {
                    width: parent.width
                    spacing: 8
                    visible: vm.backendTokenEditable
                    OverlayTextField {
                        id: tokenField
                        objectName: "settings-backend-token"
                        Layout.fillWidth: true
                        echoMode: TextInput.Password
                        secret: true
                        placeholderText: "Paste an access token"
                        Accessible.name: "Backend access token"
                        onAccepted: saveToken.clicked()
                    }
                    OverlayButton {
                        id: saveToken
                        objectName: "settings-backend-token-save"
                        text: "Save"
                        enabled: tokenField.text.trim().length > 0
                        onClicked: {
                            vm.saveBackendToken(tokenField.text);
                            tokenField.text = "";
                        }
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: 8
                    OverlayHint {
                        objectName: "settings-backend-token-status"
                        Layout.fillWidth: true
                        text: vm.backendTokenStatus
                    }
                    OverlayButton {
                        objectName: "settings-backend-token-remove"
                        visible: vm.backendTokenSaved && vm.backendTokenEditable
                        text: "Remove"
                        onClicked: vm.removeBackendToken()
                    }
                }

                OverlayHint {
                    objectName: "settings-backend-token-error"
                    width: parent.width
                    visible: vm.backendTokenError.length > 0
                    error: true
                    text: vm.backendTokenError
                }
            }
        }
    }
}
