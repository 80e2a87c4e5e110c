import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// Encrypt or decrypt the writing preview's text on this computer with a pass phrase.
Item {
    id: form

    property QuilloryApp app
    // The writing preview's source box.
    property string sourceText: ""

    implicitHeight: column.implicitHeight

    SecureTextFormViewModel {
        id: vm
        app: form.app
        sourceText: form.sourceText
    }

    component ModeButton: Button {
        id: modeButton
        property string label: ""
        property string iconName: ""
        property bool current: false

        highlighted: current
        flat: !current
        Accessible.name: label
        contentItem: RowLayout {
            spacing: 6
            OverlayIcon {
                name: modeButton.iconName
                size: 16
                color: modeButton.current ? Theme.palette.onPrimary : Theme.palette.onSurfaceVariant
            }
            Text {
                text: modeButton.label
                color: modeButton.current ? Theme.palette.onPrimary : Theme.palette.onSurface
                font.pixelSize: Math.round(13 * Theme.textScale)
                font.weight: Font.DemiBold
            }
        }
    }

    component PassphraseField: RowLayout {
        id: fieldRow
        property string fieldName: ""
        property string placeholder: ""
        property string value: ""
        property bool shown: false
        property string toggleName: ""
        property bool busy: false
        signal edited(string text)
        signal fieldPressed()
        signal toggle()

        spacing: 4
        OverlayTextField {
            id: input
            objectName: fieldRow.fieldName
            Layout.fillWidth: true
            placeholderText: fieldRow.placeholder
            text: fieldRow.value
            onTextChanged: fieldRow.edited(text)
            enabled: !fieldRow.busy
            echoMode: fieldRow.shown ? TextInput.Normal : TextInput.Password
            secret: true
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            selectByMouse: true
            onPressed: fieldRow.fieldPressed()
        }
        OverlayIconButton {
            objectName: fieldRow.toggleName
            enabled: !fieldRow.busy
            iconName: fieldRow.shown ? "eye_off" : "eye"
            tip: fieldRow.shown ? "Hide passphrase" : "Show passphrase"
            onClicked: fieldRow.toggle()
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        Row {
            objectName: "secure-mode"
            spacing: 8
            ModeButton {
                objectName: "secure-mode-encrypt"
                label: "Encrypt"
                iconName: "lock"
                current: vm.encrypting
                enabled: !vm.formBusy
                onClicked: vm.chooseMode("encrypt")
            }
            ModeButton {
                objectName: "secure-mode-decrypt"
                label: "Decrypt"
                iconName: "lock_open"
                current: !vm.encrypting
                enabled: !vm.formBusy
                onClicked: vm.chooseMode("decrypt")
            }
        }

        OverlaySectionLabel {
            text: "Passphrase"
        }
        PassphraseField {
            Layout.fillWidth: true
            fieldName: "secure-passphrase"
            placeholder: "Enter a passphrase"
            value: vm.passphrase
            onEdited: text => vm.passphrase = text
            toggleName: "secure-passphrase-toggle"
            busy: vm.formBusy
            onFieldPressed: vm.requestKeyboard()
            shown: vm.passphraseShown
            onToggle: vm.passphraseShown = !vm.passphraseShown
        }

        OverlaySectionLabel {
            visible: vm.encrypting
            text: "Confirm passphrase"
        }
        PassphraseField {
            Layout.fillWidth: true
            visible: vm.encrypting
            fieldName: "secure-confirm"
            placeholder: "Enter it again"
            value: vm.confirmation
            onEdited: text => vm.confirmation = text
            toggleName: "secure-confirm-toggle"
            busy: vm.formBusy
            onFieldPressed: vm.requestKeyboard()
            shown: vm.confirmationShown
            onToggle: vm.confirmationShown = !vm.confirmationShown
        }

        OverlayCard {
            objectName: "secure-information"
            Layout.fillWidth: true
            spacing: 10
            RowLayout {
                width: parent.width
                spacing: 8
                OverlayIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "info"
                    size: 16
                    color: Theme.palette.onSurfaceVariant
                }
                Text {
                    Layout.fillWidth: true
                    text: vm.information
                    wrapMode: Text.Wrap
                    color: Theme.palette.onSurfaceVariant
                    font.pixelSize: Math.round(12 * Theme.textScale)
                }
            }
        }

        OverlayPrimaryAction {
            objectName: "secure-run"
            Layout.fillWidth: true
            label: vm.runLabel
            busyLabel: vm.busyLabel
            busy: vm.formBusy
            iconName: vm.runIcon
            onClicked: vm.run()
        }
    }
}
