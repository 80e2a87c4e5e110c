import QtQuick
import QtQuick.Controls
import Quillory

// A drop-down whose list stays inside the floating panel: the window around the panel does
// not take clicks (only the orb and the panel do), so a list that reached past the panel's
// edge would show items that cannot be chosen. The list is at most `maxVisibleItems` rows
// tall and scrolls beyond.
ComboBox {
    id: box

    property int maxVisibleItems: 6

    background: OverlayFieldBackground {
        implicitHeight: 38
        focused: box.visualFocus
    }
    // What the list must stay inside: the panel frame around this drop-down, else the window.
    readonly property Item bounds: {
        for (let item = box.parent; item; item = item.parent) {
            if (item.objectName === "panel-frame")
                return item
        }
        return null
    }

    function _fitList() {
        const inset = 8
        const window = box.Window.window
        if (!bounds || !window) {
            popup.topMargin = inset
            popup.bottomMargin = inset
            return
        }
        const topLeft = bounds.mapToItem(null, 0, 0)
        popup.topMargin = Math.max(0, topLeft.y) + inset
        popup.bottomMargin = Math.max(0, window.height - topLeft.y - bounds.height) + inset
        popup.leftMargin = Math.max(0, topLeft.x) + inset
        popup.rightMargin = Math.max(0, window.width - topLeft.x - bounds.width) + inset
    }

    Connections {
        target: box.popup
        function onAboutToShow() { box._fitList() }
    }

    Binding {
        target: box.popup
        property: "height"
        value: Math.min(box.popup.contentItem.implicitHeight + box.popup.topPadding + box.popup.bottomPadding,
                        box.maxVisibleItems * (box.implicitHeight) + box.popup.topPadding + box.popup.bottomPadding,
                        box.Window.height - box.popup.topMargin - box.popup.bottomMargin)
    }
}
