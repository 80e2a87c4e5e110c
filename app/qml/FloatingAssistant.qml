import QtQuick
import Quillory

// The orb and its panels live here.
Item {
    id: assistant
    objectName: "floating-assistant"

    required property QuilloryApp app
}
