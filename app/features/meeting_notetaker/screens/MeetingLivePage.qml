import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The live page: the clock and input level, the live transcript (kept at the newest line
// unless the user has scrolled back to read), the live notes, and pause, resume and stop.
ColumnLayout {
    id: page

    property MeetingWorkspaceViewModel vm

    spacing: 8

    OverlayCard {
        Layout.fillWidth: true
        spacing: 10

        RowLayout {
            width: parent.width
            spacing: 8
            OverlayStatusDot {
                color: page.vm.paused ? Theme.palette.outline : Theme.palette.error
            }
            Text {
                objectName: "meeting-clock"
                Layout.fillWidth: true
                text: page.vm.clockText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.palette.onSurface
                font.pixelSize: Math.round(14 * Theme.textScale)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "meeting-level"
                text: page.vm.levelText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.palette.onSurfaceVariant
                font.pixelSize: Math.round(12 * Theme.textScale)
            }
        }
        Rectangle {
            objectName: "meeting-level-bar"
            width: parent.width
            height: 6
            radius: 3
            color: Theme.palette.surfaceContainerHigh
            Accessible.role: Accessible.ProgressBar
            Accessible.name: page.vm.levelText

            Rectangle {
                objectName: "meeting-level-fill"
                width: parent.width * page.vm.levelFraction
                height: parent.height
                radius: 3
                color: Theme.palette.primary
            }
        }
    }

    OverlayHint {
        objectName: "meeting-live-waiting"
        Layout.fillWidth: true
        visible: transcript.count === 0
        text: "Waiting for speech…"
    }
    ListView {
        id: transcript
        objectName: "meeting-live-transcript"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: count > 0
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: page.vm.liveLines
        ScrollBar.vertical: ScrollBar {}

        // Follows the newest line while the user is at the end; once they scroll back to read,
        // new lines do not move the view until they scroll to the end again.
        property bool following: true
        property bool placing: false
        function follow() {
            if (!following)
                return
            placing = true
            positionViewAtEnd()
            placing = false
        }
        onContentYChanged: if (!placing && (moving || dragging)) following = atYEnd
        onMovementEnded: following = atYEnd
        onCountChanged: Qt.callLater(follow)
        onContentHeightChanged: Qt.callLater(follow)
        onHeightChanged: Qt.callLater(follow)

        WheelHandler {
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                const bottom = Math.max(0, transcript.contentHeight - transcript.height) + transcript.originY
                transcript.contentY = Math.max(transcript.originY, Math.min(bottom, transcript.contentY - step))
                transcript.following = transcript.atYEnd
            }
        }

        delegate: Column {
            required property string heading
            required property string text
            width: ListView.view.width - 8
            spacing: 2
            Text {
                width: parent.width
                text: parent.heading
                color: Theme.palette.primary
                font.pixelSize: Math.round(11 * Theme.textScale)
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: parent.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.Wrap
                color: Theme.palette.onSurface
                font.pixelSize: Math.round(13 * Theme.textScale)
            }
        }
    }

    OverlaySectionLabel {
        text: "Live notes (provisional)"
    }
    OverlayCard {
        Layout.fillWidth: true
        Layout.preferredHeight: 88
        spacing: 8
        clip: true

        Flickable {
            objectName: "meeting-live-notes"
            width: parent.width
            height: 88 - 16
            contentWidth: width
            contentHeight: notes.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            MeetingNotesView {
                id: notes
                width: parent.width
                vm: page.vm
            }
        }
    }

    OverlayActions {
        Layout.fillWidth: true
        OverlayButton {
            objectName: page.vm.paused ? "meeting-resume" : "meeting-pause"
            text: page.vm.paused ? "Resume" : "Pause"
            onClicked: page.vm.paused ? page.vm.resumeRecording() : page.vm.pauseRecording()
        }
        OverlayButton {
            objectName: "meeting-stop"
            text: "Stop"
            highlighted: true
            onClicked: page.vm.stopRecording()
        }
    }
}
