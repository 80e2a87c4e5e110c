import QtQuick
import Quillory

// Small muted text, or an error in the error colour.
Text {
    property bool error: false

    wrapMode: Text.Wrap
    color: error ? Theme.palette.error : Theme.palette.onSurfaceVariant
    font.pixelSize: Math.round(12 * Theme.textScale)
}
