import QtQuick
import QtQuick.Controls.Material
import Quillory

// The floating window's only screen: the orb at the layout's orb offset and, while a panel is
// open, its frame at the layout's panel offset with the panel the shell state routes to.
// After every frame the view model tells the host which parts of the window take the mouse.
Item {
    id: assistant
    objectName: "floating-assistant"

    required property QuilloryApp app
    readonly property alias viewModel: vm

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.palette.primary
    Material.primary: Theme.palette.primary
    Material.background: Theme.palette.surface
    Material.foreground: Theme.palette.onSurface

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

            Loader {
                id: panelLoader
                objectName: "panel-loader"
                anchors.fill: parent

                // A new identity always means a panel with fresh fields.
                readonly property string identity: vm.panelIdentity
                property bool fellBack: false

                function show(type) {
                    const properties = { app: assistant.app }
                    if (type === "SelectionWorkbench" && vm.panelTitle.length > 0)
                        properties.titleOverride = vm.panelTitle
                    // The routed panel takes its inputs (initial tab, mode, text …); a
                    // stand-in that replaces a missing panel does not.
                    if (type === vm.panel) {
                        const inputs = vm.panelInputs
                        for (const key in inputs)
                            properties[key] = inputs[key]
                    }
                    setSource("qrc:/Quillory/" + type + ".qml", properties)
                }
                function reload() {
                    fellBack = false
                    source = ""
                    if (identity.length > 0)
                        show(vm.panelType)
                }

                onIdentityChanged: reload()
                Component.onCompleted: reload()
                // A panel that does not load gives way to the workbench.
                onStatusChanged: {
                    if (status === Loader.Error && !fellBack && vm.panelType !== "SelectionWorkbench") {
                        fellBack = true
                        show("SelectionWorkbench")
                    }
                }
            }
        }
    }
}
