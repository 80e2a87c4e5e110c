import QtQuick
import QtQuick.Shapes
import Quillory

// The round orb: a gradient body with an accent ring, a gloss and the sparkle (or, while
// recording, the microphone), a glow that breathes, halo rings while collapsed, a turning arc
// while busy and a pulse while recording. A tap toggles the menu; a drag moves the window.
Item {
    id: orb

    property real diameter: 56
    property bool expanded: false
    property bool recording: false
    property bool busy: false
    property alias ambientEnabled: controller.ambientEnabled
    property alias paused: controller.paused
    readonly property alias controller: controller
    readonly property alias gesture: gesture

    signal tapped()
    signal dragStarted()
    signal dragUpdated()
    signal dragEnded()

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Button
    Accessible.name: "Quillory orb"
    Accessible.onPressAction: orb.tapped()

    readonly property color accent: controller.accentRole === "error" ? Theme.palette.error
        : controller.accentRole === "tertiary" ? Theme.palette.tertiary : Theme.palette.primary
    readonly property color base: expanded ? Theme.palette.primary : Theme.palette.primaryContainer
    readonly property real v: controller.breath
    readonly property real d: diameter

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }
    function faded(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    OrbController {
        id: controller
        diameter: orb.diameter
        expanded: orb.expanded
        recording: orb.recording
        busy: orb.busy
        hovered: gesture.hovered
        pressed: gesture.pressed
    }

    DragGesture {
        id: gesture
        threshold: 8
        onTapped: orb.tapped()
        onDragStarted: orb.dragStarted()
        onDragUpdated: orb.dragUpdated()
        onDragEnded: orb.dragEnded()
    }

    Item {
        id: visual
        anchors.fill: parent
        scale: controller.scale
        transformOrigin: Item.Center

        // Glow: the body's soft shadow in the accent colour. Drawn once at its widest blur;
        // the breathing only scales it and changes its opacity, so no frame rebuilds it.
        Shape {
            id: glow
            readonly property real widest: orb.d / 2 + 24
            x: orb.d / 2 - widest
            y: orb.d / 2 - widest + 2
            width: 2 * widest
            height: 2 * widest
            scale: (orb.d / 2 + controller.glowBlur) / widest
            opacity: controller.glowOpacity
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: glow.widest; centerY: glow.widest; centerRadius: glow.widest
                    focalX: glow.widest; focalY: glow.widest
                    GradientStop { position: 0; color: orb.accent }
                    GradientStop { position: (orb.d / 2) / glow.widest; color: orb.faded(orb.accent, 0.8) }
                    GradientStop { position: 1; color: orb.faded(orb.accent, 0) }
                }
                PathAngleArc {
                    centerX: glow.widest; centerY: glow.widest; radiusX: glow.widest; radiusY: glow.widest
                    startAngle: 0; sweepAngle: 360
                }
            }
        }

        // Halo rings, only while collapsed and not recording.
        Repeater {
            model: 2
            Rectangle {
                required property int index
                readonly property real r: index === 0 ? controller.haloRadius1 : controller.haloRadius2
                visible: controller.haloVisible
                x: orb.d / 2 - r
                y: orb.d / 2 - r
                width: 2 * r
                height: width
                radius: r
                color: "transparent"
                border.width: 1
                border.color: orb.faded(orb.accent, (index === 0 ? 0.22 : 0.3) * (1 - 0.6 * orb.v))
            }
        }

        // Record pulse.
        Rectangle {
            visible: controller.pulseVisible
            readonly property real r: controller.pulseRadius
            x: orb.d / 2 - r
            y: orb.d / 2 - r
            width: 2 * r
            height: width
            radius: r
            color: "transparent"
            border.width: 2
            border.color: orb.faded(Theme.palette.error, controller.pulseOpacity)
        }

        // Body with its gradient; the centre drifts with the breathing near the upper left.
        Shape {
            id: body
            anchors.fill: parent
            ShapePath {
                strokeColor: orb.accent
                strokeWidth: controller.ringWidth
                fillGradient: RadialGradient {
                    centerX: orb.d * (0.34 + 0.06 * orb.v); centerY: orb.d * (0.3 + 0.05 * orb.v)
                    centerRadius: orb.d * 0.75
                    focalX: centerX; focalY: centerY
                    GradientStop { position: 0; color: orb.mix(orb.base, Qt.rgba(1, 1, 1, 1), 0.35) }
                    GradientStop { position: 0.55; color: orb.base }
                    GradientStop { position: 1; color: orb.mix(orb.base, Theme.palette.primary, 0.5) }
                }
                PathAngleArc {
                    centerX: orb.d / 2; centerY: orb.d / 2
                    radiusX: orb.d / 2 - controller.ringWidth / 2; radiusY: radiusX
                    startAngle: 0; sweepAngle: 360
                }
            }
        }

        // Gloss at the upper left.
        Rectangle {
            x: orb.d * 0.2
            y: orb.d * 0.12
            width: orb.d * 0.42
            height: orb.d * 0.24
            radius: height / 2
            rotation: -28
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.5) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }

        // Busy arc: 126 degrees with round caps, turning once per spin.
        Shape {
            visible: controller.arcVisible
            anchors.fill: parent
            ShapePath {
                strokeColor: orb.accent
                strokeWidth: 0.07 * orb.d
                capStyle: ShapePath.RoundCap
                fillColor: "transparent"
                PathAngleArc {
                    centerX: orb.d / 2; centerY: orb.d / 2
                    radiusX: orb.d / 2 - 0.035 * orb.d; radiusY: radiusX
                    startAngle: controller.arcStartDegrees - 90
                    sweepAngle: 126
                }
            }
        }

        OverlayIcon {
            objectName: "orb-icon"
            anchors.centerIn: parent
            name: controller.iconName
            size: controller.iconSize
            color: orb.expanded ? Theme.palette.onPrimary : Theme.palette.onPrimaryContainer
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        preventStealing: true
        onEntered: gesture.hovered = true
        onExited: gesture.hovered = false
        onPressed: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            gesture.press(p.x, p.y)
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const p = mapToItem(null, mouse.x, mouse.y)
            gesture.move(p.x, p.y)
        }
        onReleased: gesture.release()
        onCanceled: gesture.cancel()
    }
}
