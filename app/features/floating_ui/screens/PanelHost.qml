import QtQuick
import QtQuick.Controls.Material
import Quillory

// What a panel needs around it: the controls' style in the theme's colours, the text scaled by
// the user's choice, and the loader of the panel the shell state routes to. It loads with the
// first panel that opens, so that the collapsed orb starts without the controls.
Control {
    id: host
    objectName: "panel-host"

    required property QuilloryApp app
    required property AssistantViewModel viewModel

    padding: 0
    font.pixelSize: Math.round(14 * app.textScale)
    locale: Qt.locale("en_US")

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.palette.primary
    Material.primary: Theme.palette.primary
    Material.background: Theme.palette.surface
    Material.foreground: Theme.palette.onSurface

    contentItem: Loader {
        id: panelLoader
        objectName: "panel-loader"

        // A new identity always means a panel with fresh fields.
        readonly property string identity: host.viewModel.panelIdentity
        property bool fellBack: false

        function show(type) {
            const properties = { app: host.app }
            if (type === "SelectionWorkbench" && host.viewModel.panelTitle.length > 0)
                properties.titleOverride = host.viewModel.panelTitle
            // The routed panel takes its inputs (initial tab, mode, text …); a
            // stand-in that replaces a missing panel does not.
            if (type === host.viewModel.panel) {
                const inputs = host.viewModel.panelInputs
                for (const key in inputs)
                    properties[key] = inputs[key]
            }
            setSource("qrc:/Quillory/" + type + ".qml", properties)
        }
        function reload() {
            fellBack = false
            source = ""
            if (identity.length > 0)
                show(host.viewModel.panelType)
        }

        onIdentityChanged: reload()
        Component.onCompleted: reload()
        // A panel that does not load gives way to the workbench.
        onStatusChanged: {
            if (status === Loader.Error && !fellBack && host.viewModel.panelType !== "SelectionWorkbench") {
                fellBack = true
                show("SelectionWorkbench")
            }
        }
    }
}
