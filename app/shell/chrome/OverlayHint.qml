import QtQuick
import Quillory

// Small muted text, or an error in the error colour.
Text {
    property bool error: false

    // Read out by screen readers like any other message of the panel.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    wrapMode: Text.Wrap
    color: error ? Theme.palette.error : Theme.palette.onSurfaceVariant
    font.pixelSize: Math.round(12 * Theme.textScale)
}
