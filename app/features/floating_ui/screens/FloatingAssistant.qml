import QtQuick
import Quillory

// The floating window's only screen: the orb at the layout's orb offset and, while a panel is
// open, its frame at the layout's panel offset with the panel the shell state routes to.
// After every frame the view model tells the host which parts of the window take the mouse.
Item {
    id: assistant
    objectName: "floating-assistant"

    required property QuilloryApp app
    readonly property alias viewModel: vm

    AssistantViewModel {
        id: vm
        app: assistant.app
        orbItem: orb
        panelItem: panelFrame
    }

    HotkeyCaptureScope {
        id: scope
        anchors.fill: parent
        active: vm.hotkeyCapture
        Component.onCompleted: vm.attachHotkeyScope(scope)

        AiOrb {
            id: orb
            objectName: "orb"
            x: vm.orbX
            y: vm.orbY
            width: vm.orbSize
            height: vm.orbSize
            diameter: vm.orbSize
            expanded: vm.expanded
            recording: vm.recording
            busy: vm.orbBusy
            // Nothing breathes while nobody can see it.
            paused: !assistant.visible || assistant.Window.visibility === Window.Hidden || assistant.app.screenLocked
            onTapped: vm.tapOrb()
            onDragStarted: vm.beginDrag()
            onDragUpdated: vm.updateDrag()
            onDragEnded: vm.endDrag()
        }

        FloatingPanel {
            id: panelFrame
            objectName: "panel-frame"
            visible: vm.panelVisible
            x: vm.panelX
            y: vm.panelY
            width: vm.panelWidth
            height: vm.panelHeight
            onDragStarted: vm.beginDrag()
            onDragUpdated: vm.updateDrag()
            onDragEnded: vm.endDrag()

            // The panel and the controls' style load with the first panel that opens: the
            // collapsed orb starts without them.
            Loader {
                id: panelHost
                anchors.fill: parent
                // By file, not by type: a type named here would load with this file.
                Component.onCompleted: setSource("qrc:/Quillory/PanelHost.qml", { app: assistant.app, viewModel: vm })
                active: vm.panelVisible || status === Loader.Ready
            }
        }
    }
}
