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

    background: OverlayFieldBackground {
        focused: area.activeFocus
    }
}
