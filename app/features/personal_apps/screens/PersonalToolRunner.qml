import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillory

// The runner's body: the input text and, once the tool has answered, its result. The run
// button and the result actions are in the panel's action bar.
ColumnLayout {
    id: runner

    required property PersonalAppsViewModel vm

    spacing: 10

    OverlayFormGroup {
        Layout.fillWidth: true
        title: "Input"

        ScrollView {
            width: parent.width
            // Two to four lines; longer texts scroll.
            height: Math.min(Math.max(input.contentHeight, 2 * lineMetrics.lineSpacing), 4 * lineMetrics.lineSpacing)
                    + input.topPadding + input.bottomPadding
            contentWidth: availableWidth
            clip: true
            OverlayTextArea {
                id: input
                objectName: "personal-input"
                Accessible.name: "Text"
                placeholderText: "Text"
                text: runner.vm.input
                onTextChanged: runner.vm.input = text
                onPressed: runner.vm.requestKeyboard()
            }
        }
    }

    OverlayFormGroup {
        Layout.fillWidth: true
        visible: runner.vm.output.length > 0
        title: "Result"

        TextEdit {
            objectName: "personal-output"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: runner.vm.output
            color: Theme.palette.onSurface
            selectionColor: Theme.palette.primary
            selectedTextColor: Theme.palette.onPrimary
            font.pixelSize: Math.round(13 * Theme.textScale)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    FontMetrics {
        id: lineMetrics
        font: input.font
    }
}
