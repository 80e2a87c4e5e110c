import QtQuick
import QtQuick.Controls
import Quillory

// A one-line text field in the product's look: filled, rounded (radius 12), outlined in the
// primary colour while it has the keyboard.
TextField {
    id: field

    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    color: Theme.palette.onSurface
    placeholderTextColor: Theme.palette.onSurfaceVariant
    selectionColor: Theme.palette.primary
    selectedTextColor: Theme.palette.onPrimary
    font.pixelSize: Math.round(13 * Theme.textScale)

    // Typing needs the keyboard, which the floating window holds only while a field is in use.
    onPressed: if (!readOnly && enabled) Keyboard.takeForTyping()
    onActiveFocusChanged: if (!activeFocus) Keyboard.fieldLeft(field)

    // A pass phrase, token or code: drawn as bullets and never readable over accessibility.
    property bool secret: false
    onSecretChanged: if (secret) SecretField.protect(field)
    Component.onCompleted: if (secret) SecretField.protect(field)

    background: OverlayFieldBackground {
        focused: field.activeFocus
    }
}
