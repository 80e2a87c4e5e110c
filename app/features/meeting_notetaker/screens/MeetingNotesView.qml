import QtQuick
import QtQuick.Layouts
import Quillory

// The notes of a meeting: the summary (an editable field for saved notes on the workspace
// page), the note lines, and "Mark notes reviewed" for saved notes still in draft; a short
// text instead when there are no notes yet.
Column {
    id: view

    property MeetingWorkspaceViewModel vm

    spacing: 6

    OverlayHint {
        objectName: "meeting-notes-empty"
        width: parent.width
        visible: view.vm.notesEmptyText.length > 0
        text: view.vm.notesEmptyText
    }
    MeetingEditableField {
        width: parent.width
        visible: view.vm.notesEmptyText.length === 0 && view.vm.notesEditable
        vm: view.vm
        key: view.vm.notesKey
        name: "meeting-notes-summary"
        label: "Short summary of the meeting"
        text: view.vm.notesSummary
        minLines: 2
        maxLines: 4
    }
    Text {
        objectName: "meeting-notes-summary-text"
        width: parent.width
        visible: view.vm.notesEmptyText.length === 0 && !view.vm.notesEditable && text.length > 0
        text: view.vm.notesSummary
        wrapMode: Text.Wrap
        color: Theme.palette.onSurface
        font.pixelSize: Math.round(13 * Theme.textScale)
    }
    Repeater {
        model: view.vm.notesEmptyText.length === 0 ? view.vm.noteLines : []
        delegate: Text {
            required property string modelData
            width: view.width
            text: modelData
            wrapMode: Text.Wrap
            color: Theme.palette.onSurfaceVariant
            font.pixelSize: Math.round(12 * Theme.textScale)
        }
    }
    OverlayButton {
        objectName: "meeting-mark-reviewed"
        visible: view.vm.notesEmptyText.length === 0 && view.vm.canMarkReviewed
        text: "Mark notes reviewed"
        onClicked: view.vm.markNotesReviewed()
    }
}
