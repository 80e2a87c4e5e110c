import QtQuick
import Quillory

// A section's label in the label style.
Text {
    color: Theme.palette.onSurfaceVariant
    font.pixelSize: Math.round(12 * Theme.textScale)
    font.weight: Font.DemiBold
    font.letterSpacing: 0.3
    elide: Text.ElideRight
}
