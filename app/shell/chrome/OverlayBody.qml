import QtQuick
import Quillory

// A child with the given spacing around it.
Item {
    property real spacing: 14
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width + 2 * spacing
    implicitHeight: inner.childrenRect.height + 2 * spacing

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: parent.spacing
    }
}
