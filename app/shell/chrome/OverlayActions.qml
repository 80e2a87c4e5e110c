import QtQuick
import Quillory

// Buttons right-aligned, in their given order, wrapping onto further lines when they do not
// fit, 6 logical pixels apart.
Item {
    id: actions

    property real spacing: 6
    default property alias buttons: holder.data

    implicitHeight: holder.contentHeight
    implicitWidth: holder.naturalWidth

    Item {
        id: holder
        anchors.fill: parent

        property real contentHeight: 0
        property real naturalWidth: 0

        function relayout() {
            const items = [];
            for (let i = 0; i < children.length; ++i) {
                const child = children[i];
                // A button being destroyed with its panel may already be gone.
                if (child && child.visible)
                    items.push(child);
            }
            // Break into lines, then right-align each line.
            const lines = [];
            let line = [];
            let lineWidth = 0;
            let natural = 0;
            for (const item of items) {
                const w = item.implicitWidth > 0 ? item.implicitWidth : item.width;
                natural += w + (natural > 0 ? actions.spacing : 0);
                const next = lineWidth + (line.length > 0 ? actions.spacing : 0) + w;
                if (line.length > 0 && next > width) {
                    lines.push({ items: line, width: lineWidth });
                    line = [];
                    lineWidth = 0;
                }
                lineWidth += (line.length > 0 ? actions.spacing : 0) + w;
                line.push(item);
            }
            if (line.length > 0)
                lines.push({ items: line, width: lineWidth });
            let y = 0;
            for (const l of lines) {
                let x = Math.max(0, width - l.width);
                let lineHeight = 0;
                for (const item of l.items) {
                    const w = item.implicitWidth > 0 ? item.implicitWidth : item.width;
                    item.x = x;
                    item.y = y;
                    item.width = w;
                    x += w + actions.spacing;
                    lineHeight = Math.max(lineHeight, item.implicitHeight > 0 ? item.implicitHeight : item.height);
                }
                y += lineHeight + actions.spacing;
            }
            contentHeight = Math.max(0, y - actions.spacing);
            naturalWidth = natural;
        }

        onWidthChanged: relayout()
        onChildrenChanged: Qt.callLater(relayout)
        Component.onCompleted: {
            for (let i = 0; i < children.length; ++i) {
                children[i].visibleChanged.connect(holder.relayout);
                children[i].implicitWidthChanged.connect(holder.relayout);
            }
            relayout();
        }
        Component.onDestruction: {
            for (let i = 0; i < children.length; ++i) {
                if (!children[i])
                    continue;
                children[i].visibleChanged.disconnect(holder.relayout);
                children[i].implicitWidthChanged.disconnect(holder.relayout);
            }
        }
    }
}
