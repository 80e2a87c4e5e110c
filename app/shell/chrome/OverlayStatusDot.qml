import QtQuick
import Quillory

// A filled status circle.
Rectangle {
    implicitWidth: 8
    implicitHeight: 8
    radius: 4
}
