import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The presentation studio: the selected or pasted text becomes an outline; edit it, pick a
// theme, then save an editable PowerPoint file, open it at once, or copy the outline.
Item {
    id: panel
    objectName: "slides"

    property QuilloryApp app
    property string text: ""
    property string source: ""

    PresentationStudioViewModel {
        id: vm
        app: panel.app
        selectedText: panel.text
        sourceLabel: panel.source
    }

    // The header stays in place (Back always in reach) above the scrolling body.
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: actionBar.top
        spacing: 0

        OverlayHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            title: "Presentations"
            icon: "slides"
            subtitle: "Outline first, then export an editable PowerPoint file."
            onBack: vm.back()
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A gap between the header and the body scrolling under it.
            Layout.topMargin: 8
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            OverlayBody {
                id: body
                width: flick.width

                ColumnLayout {
                    width: parent.width
                    spacing: 10


                    OverlayFormGroup {
                        Layout.fillWidth: true
                        title: "Source"

                        OverlayHint {
                            objectName: "slides-source-label"
                            width: parent.width
                            visible: text.length > 0
                            text: vm.sourceLabel
                        }
                        OfficeTextBox {
                            name: "slides-source"
                            width: parent.width
                            label: "Selected or pasted text"
                            minLines: 3
                            maxLines: 6
                            text: vm.source
                            onEdited: text => vm.source = text
                            onRequestKeyboard: vm.requestKeyboard()
                        }
                        OverlayTextField {
                            objectName: "slides-title"
                            width: parent.width
                            placeholderText: "Deck title (optional)"
                            Accessible.name: "Deck title (optional)"
                            text: vm.deckTitle
                            onTextEdited: vm.deckTitle = text
                            onPressed: vm.requestKeyboard()
                        }
                        OverlayBusyBanner {
                            objectName: "slides-busy"
                            width: parent.width
                            active: vm.drafting
                            label: "Working on outline"
                        }
                        Item {
                            width: parent.width
                            implicitHeight: draftButton.implicitHeight
                            OverlayPrimaryAction {
                                id: draftButton
                                objectName: "slides-draft"
                                anchors.right: parent.right
                                tonal: true
                                label: "Create outline"
                                busyLabel: "Drafting outline"
                                busy: vm.drafting
                                enabled: !vm.busy
                                iconName: "sparkle"
                                onClicked: vm.createOutline()
                            }
                        }
                        OverlayHint {
                            objectName: "slides-note"
                            width: parent.width
                            visible: text.length > 0
                            text: vm.draftNote
                        }
                    }

                    OverlayFormGroup {
                        Layout.fillWidth: true
                        title: "Outline and export"

                        OverlaySectionLabel {
                            objectName: "slides-outline-label"
                            width: parent.width
                            text: vm.outlineLabel
                        }
                        OfficeTextBox {
                            name: "slides-outline"
                            width: parent.width
                            label: vm.outlineLabel
                            minLines: 6
                            maxLines: 12
                            text: vm.outline
                            onEdited: text => vm.outline = text
                            onRequestKeyboard: vm.requestKeyboard()
                        }
                        OfficeChoiceRow {
                            name: "slides-theme"
                            width: parent.width
                            label: "Theme"
                            enabled: !vm.busy
                            model: vm.themes
                            currentIndex: vm.themeIndex
                            onChosen: index => vm.chooseTheme(index)
                        }
                        OverlayHint {
                            objectName: "slides-status"
                            // Screen readers (and the desktop tests) read the status line.
                            Accessible.role: Accessible.StatusBar
                            Accessible.name: text
                            width: parent.width
                            visible: text.length > 0
                            text: vm.status
                        }
                    }
                }
            }
        }
    }

    OverlayActionBar {
        id: actionBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        OverlayPrimaryAction {
            objectName: "slides-save"
            Layout.fillWidth: true
            label: "Save PowerPoint"
            busyLabel: "Exporting"
            busy: vm.busy && !vm.drafting
            enabled: !vm.busy
            iconName: "slides"
            onClicked: vm.savePowerPoint()
        }
        OverlayActions {
            Layout.fillWidth: true
            OverlayButton {
                objectName: "slides-open"
                text: "Open"
                enabled: !vm.busy
                onClicked: vm.openPowerPoint()
            }
            OverlayButton {
                objectName: "slides-copy"
                text: "Copy outline"
                onClicked: vm.copyOutline()
            }
        }
    }
}
