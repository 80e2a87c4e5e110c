import QtQuick
import Quillory

// The root page: transparent; the floating assistant is its only content. The controls, their
// style and the text scale come with the first panel (PanelHost).
Item {
    id: root
    objectName: "quillory-root"

    required property QuilloryApp app

    // The palette eases over when the theme changes (the app animates it).
    readonly property color primary: app.palette.primary
    readonly property color surface: app.palette.surface
    readonly property color onSurface: app.palette.onSurface

    FloatingAssistant {
        anchors.fill: parent
        app: root.app
    }
}
