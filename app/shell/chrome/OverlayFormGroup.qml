import QtQuick
import Quillory

// A card with an optional section title and its views, one below the other.
OverlayCard {
    id: group

    property string title: ""

    OverlaySectionLabel {
        visible: group.title.length > 0
        width: parent.width
        text: group.title
    }
}
