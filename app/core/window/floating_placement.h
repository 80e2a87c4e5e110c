#pragma once

#include "core/window/display_geometry.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

namespace quillory {

// One layout pass, in logical pixels on the virtual desktop.
struct OverlayLayout {
    QPointF windowOrigin;
    QSizeF windowSize;
    QPointF orbOffset;
    QPointF panelOffset;

    // The orb's top-left corner on the desktop.
    QPointF orbScreen() const { return windowOrigin + orbOffset; }

    bool operator==(const OverlayLayout &) const = default;
};

// The sizes of the orb and the panels for one UI scale.
struct FloatingMetrics {
    QSizeF orbSize{56, 56};
    QSizeF menuPanelSize{320, 520};
    QSizeF toolPanelSize{360, 560};
    QSizeF meetingPanelSize{380, 640};
    QSizeF settingsPanelSize{320, 520};
    double windowMargin = 18;
    double panelGap = 10;

    // Every base value multiplied by the scale.
    static FloatingMetrics scaled(double uiScale);

    bool operator==(const FloatingMetrics &) const = default;
};

// The room every layout keeps for a panel: the largest width and the largest height of the
// panels, taken independently, so that switching panels never moves or resizes the window.
QSizeF reservedPanelSize(const FloatingMetrics &metrics);

// The window that holds the orb (clamped into the work area of its centre) and the reserved
// panel beside it, on the side with room, grown by the margin and kept inside the area.
OverlayLayout layoutFloatingOverlay(const QList<WorkArea> &areas, QPointF orbTopLeft, QSizeF orbSize, QSizeF panelSize,
                                    double panelGap, double windowMargin);

} // namespace quillory
