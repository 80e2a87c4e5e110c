import QtQuick
import Quillory

// The frame of every panel: a rounded surface with a thin outline and a soft shadow below,
// a 28-pixel drag handle with a grip at the top and the panel, clipped, below it. Dragging
// the handle 6 pixels or more moves the orb, and the panel follows it.
Item {
    id: frame

    default property alias content: body.data
    readonly property alias gesture: gesture
    readonly property real handleHeight: 28

    signal dragStarted()
    signal dragUpdated()
    signal dragEnded()

    // Soft shadow: a few widening, fading outlines below the surface.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -index
            y: 3 + index
            width: frame.width + 2 * index
            height: frame.height + index
            radius: 20 + index
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, (Theme.dark ? 0.22 : 0.09) * (1 - index / 4))
        }
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 20
        color: Theme.palette.surface
    }

    Item {
        id: handle
        objectName: "panel-drag-handle"
        x: 0
        y: 0
        width: frame.width
        height: frame.handleHeight

        Rectangle {
            objectName: "panel-grip"
            anchors.centerIn: parent
            width: 36
            height: 4
            radius: 2
            color: Theme.palette.outlineVariant
        }

        DragGesture {
            id: gesture
            threshold: 6
            onDragStarted: frame.dragStarted()
            onDragUpdated: frame.dragUpdated()
            onDragEnded: frame.dragEnded()
        }

        MouseArea {
            anchors.fill: parent
            preventStealing: true
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            onPressed: (mouse) => {
                const p = mapToItem(null, mouse.x, mouse.y)
                gesture.press(p.x, p.y)
            }
            onPositionChanged: (mouse) => {
                const p = mapToItem(null, mouse.x, mouse.y)
                gesture.move(p.x, p.y)
            }
            onReleased: gesture.release()
            onCanceled: gesture.cancel()
        }
    }

    Item {
        id: body
        objectName: "panel-body"
        x: 0
        y: frame.handleHeight
        width: frame.width
        height: frame.height - frame.handleHeight
        clip: true
    }

    // The outline sits above the content so that the rounded edge stays crisp.
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.outlineVariant
    }
}
