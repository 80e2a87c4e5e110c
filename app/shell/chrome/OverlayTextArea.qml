import QtQuick
import QtQuick.Controls
import Quillory

// A text box of several lines in the product's look, like OverlayTextField.
TextArea {
    id: area

    padding: 10
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    color: Theme.palette.onSurface
    placeholderTextColor: Theme.palette.onSurfaceVariant
    selectionColor: Theme.palette.primary
    selectedTextColor: Theme.palette.onPrimary
    font.pixelSize: Math.round(13 * Theme.textScale)

    // Typing needs the keyboard, which the floating window holds only while a field is in use.
    onPressed: if (!readOnly && enabled) Keyboard.takeForTyping()
    onActiveFocusChanged: if (!activeFocus) Keyboard.fieldLeft(area)

    background: OverlayFieldBackground {
        focused: area.activeFocus
    }
}
