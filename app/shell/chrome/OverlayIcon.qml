import QtQuick
import QtQuick.Shapes
import Quillory

// A line icon drawn from its 24×24 outline, in one colour. `filled` fills the closed shapes
// (a pinned pin, a solid badge).
Item {
    id: icon

    property string name: "sparkle"
    property color color: Theme.palette.onSurface
    property real size: 16
    property bool filled: false

    implicitWidth: size
    implicitHeight: size

    readonly property var paths: ({
        "arrow_back": "M20 12 L4 12 M10 6 L4 12 L10 18",
        "sparkle": "M12 3 C12.8 8 16 11.2 21 12 C16 12.8 12.8 16 12 21 C11.2 16 8 12.8 3 12 C8 11.2 11.2 8 12 3 Z M19 2 L19 6 M17 4 L21 4",
        "settings": "M12 8.5 A3.5 3.5 0 1 0 12.001 8.5 Z M12 2 L12 5 M12 19 L12 22 M2 12 L5 12 M19 12 L22 12 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
        "close": "M6 6 L18 18 M18 6 L6 18",
        "search": "M10.5 4 A6.5 6.5 0 1 0 10.501 4 Z M15.5 15.5 L21 21",
        "edit": "M4 20 L8 19 L19 8 L16 5 L5 16 Z M14 7 L17 10",
        "lock": "M5 11 L19 11 L19 21 L5 21 Z M8 11 L8 7.5 A4 4 0 0 1 16 7.5 L16 11",
        "lock_open": "M5 11 L19 11 L19 21 L5 21 Z M8 11 L8 7.5 A4 4 0 0 1 15.8 6.3",
        "mic": "M9 5 A3 3 0 0 1 15 5 L15 11 A3 3 0 0 1 9 11 Z M5.5 11 A6.5 6.5 0 0 0 18.5 11 M12 17.5 L12 21 M8.5 21 L15.5 21",
        "flask": "M9 3 L15 3 M10 3 L10 9 L4.5 19 A1.5 1.5 0 0 0 5.8 21 L18.2 21 A1.5 1.5 0 0 0 19.5 19 L14 9 L14 3 M7 15 L17 15",
        "apps": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z M14 14 L20 14 L20 20 L14 20 Z",
        "refresh": "M19.5 12 A7.5 7.5 0 1 1 17 6.4 M17.5 2.5 L17.5 6.8 L13.2 6.8",
        "copy": "M9 9 L20 9 L20 20 L9 20 Z M5 15 L4 15 L4 4 L15 4 L15 5",
        "pin": "M9 3 L15 3 L14 9 L18 13 L6 13 L10 9 Z M12 13 L12 21",
        "document": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 13 L16 13 M9 17 L16 17",
        "email": "M3 6 L21 6 L21 18 L3 18 Z M3 6 L12 13 L21 6",
        "meeting": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3 L8 7 M16 3 L16 7 M8 14 L11 14 M8 17 L14 17",
        "data": "M4 4 L20 4 L20 20 L4 20 Z M4 9.5 L20 9.5 M4 15 L20 15 M10 4 L10 20",
        "tasks": "M4 6 L6 8 L9 4.5 M4 13 L6 15 L9 11.5 M12 6.5 L20 6.5 M12 13.5 L20 13.5 M4 19.5 L9 19.5 M12 19.5 L20 19.5",
        "slides": "M3 4 L21 4 L21 16 L3 16 Z M12 16 L12 19 M8 21 L12 19 L16 21 M7 12 L10 9 L13 11 L17 7",
        "ask": "M4 5 L20 5 L20 16 L11 16 L6 20 L6 16 L4 16 Z M8 9 L16 9 M8 12 L13 12",
        "eye": "M2 12 C5 6 19 6 22 12 C19 18 5 18 2 12 Z M12 9 A3 3 0 1 0 12.001 9 Z",
        "eye_off": "M2 12 C5 6 19 6 22 12 C19 18 5 18 2 12 Z M12 9 A3 3 0 1 0 12.001 9 Z M4 4 L20 20",
        "info": "M12 3 A9 9 0 1 0 12.001 3 Z M12 11 L12 17 M12 7.5 L12 8",
        "person": "M12 4 A4 4 0 1 0 12.001 4 Z M4 21 C4 15 20 15 20 21",
        "check": "M5 12.5 L10 17.5 L19 7",
        "add": "M12 5 L12 19 M5 12 L19 12",
        "delete": "M4 7 L20 7 M9 7 L9 4 L15 4 L15 7 M6 7 L7 21 L17 21 L18 7 M10 11 L10 17 M14 11 L14 17",
        "error": "M12 3 A9 9 0 1 0 12.001 3 Z M12 7 L12 13 M12 16.5 L12 17",
        "keyboard": "M3 6 L21 6 L21 18 L3 18 Z M7 10 L7.5 10 M11 10 L11.5 10 M15 10 L15.5 10 M7 14 L17 14",
        "play": "M7 4 L19 12 L7 20 Z",
        "chevron_down": "M6 9 L12 15 L18 9",
        "chevron_right": "M9 6 L15 12 L9 18",
        "tool": "M14.5 3.5 A5 5 0 0 0 9 10 L3.5 15.5 L3.5 20.5 L8.5 20.5 L14 15 A5 5 0 0 0 20.5 9.5 L17 13 L11 7 Z",
        "spellcheck": "M3 15 L6.5 5 L10 15 M4.4 11.5 L8.6 11.5 M11 15.5 L14.5 19 L21 11",
        "auto_fix_high": "M4 20 L15 9 M13 7 L17 11 M18 2.5 L18 6.5 M16 4.5 L20 4.5 M8 3 L8 6 M6.5 4.5 L9.5 4.5 M19 13 L19 16 M17.5 14.5 L20.5 14.5",
        "compress": "M12 3 L12 9 M9 6 L12 9 L15 6 M12 21 L12 15 M9 18 L12 15 L15 18 M4 12 L20 12",
        "expand": "M12 9 L12 3 M9 6 L12 3 L15 6 M12 15 L12 21 M9 18 L12 21 L15 18 M4 12 L20 12",
        "tune": "M4 6 L20 6 M4 12 L20 12 M4 18 L20 18 M9 4 L9 8 M15 10 L15 14 M7 16 L7 20",
        "translate": "M3 5 L13 5 M8 3 L8 5 M5 5 C6 9 9 12 12 13 M11 5 C10 9 7 12 4 13 M12 21 L16 11 L20 21 M13.5 17.5 L18.5 17.5",
        "sentiment_satisfied": "M12 3 A9 9 0 1 0 12.001 3 Z M8 14 C9.5 16.5 14.5 16.5 16 14 M9 9.5 L9 10 M15 9.5 L15 10",
        "lightbulb": "M9 18 L15 18 M10 21 L14 21 M12 3 A6 6 0 0 0 8.5 13.8 L9 16 L15 16 L15.5 13.8 A6 6 0 0 0 12 3 Z",
        "account_tree": "M3 3 L9 3 L9 8 L3 8 Z M15 10 L21 10 L21 15 L15 15 Z M15 17 L21 17 L21 22 L15 22 Z M6 8 L6 19.5 L15 19.5 M6 12.5 L15 12.5",
        "reply": "M10 6 L4 12 L10 18 M4 12 L14 12 C18 12 20 14.5 20 19",
        "short_text": "M4 9 L20 9 M4 15 L14 15",
        "notifications": "M6 17 L6 11 A6 6 0 0 1 18 11 L18 17 L20 19 L4 19 Z M10 21.5 L14 21.5",
        "event_note": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3 L8 7 M16 3 L16 7 M8 14 L16 14 M8 17 L13 17",
        "list": "M8 6 L20 6 M8 12 L20 12 M8 18 L20 18 M4 6 L4.5 6 M4 12 L4.5 12 M4 18 L4.5 18",
        "task_alt": "M12 3 A9 9 0 1 0 12.001 3 Z M8 12.5 L11 15.5 L16.5 9",
        "forward_to_inbox": "M20 12 L20 6 L3 6 L3 18 L12 18 M3 6 L11.5 12.5 L20 6 M15 18 L21 18 M18 15 L21 18 L18 21",
        "article": "M5 3 L19 3 L19 21 L5 21 Z M8 8 L16 8 M8 12 L16 12 M8 16 L13 16"
    })

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: icon.size / 24
        // Drawn at twice the size in device pixels and filtered down: line icons are small and
        // need smooth edges.
        readonly property real supersampled: scale * 2 * Screen.devicePixelRatio
        layer.enabled: true
        layer.smooth: true
        layer.textureSize: Qt.size(width * supersampled, height * supersampled)

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.9
            fillColor: icon.filled ? icon.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.name] || icon.paths["sparkle"] }
        }
    }
}
