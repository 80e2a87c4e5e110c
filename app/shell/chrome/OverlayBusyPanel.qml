import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// Stands in for a panel's content while it loads.
Item {
    property string label: ""

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            running: parent.visible
        }
        OverlayBusyLabel {
            Layout.alignment: Qt.AlignHCenter
            label: parent.parent.label
        }
    }
}
