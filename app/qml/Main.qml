import QtQuick
import QtQuick.Controls
import Quillory

// The root page: transparent, text scaled by the user's choice. The floating assistant is its
// only content and applies the theme to the controls itself.
Control {
    id: root
    objectName: "quillory-root"

    required property QuilloryApp app

    // The palette eases over when the theme changes (the app animates it).
    readonly property color primary: app.palette.primary
    readonly property color surface: app.palette.surface
    readonly property color onSurface: app.palette.onSurface

    font.pixelSize: Math.round(14 * app.textScale)
    locale: Qt.locale("en_US")

    padding: 0

    FloatingAssistant {
        anchors.fill: parent
        app: root.app
    }
}
