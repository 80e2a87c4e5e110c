/*
 * Works out where the floating window goes and where the orb and the panel sit inside it. The
 * orb's centre picks a work area, the orb is clamped into it, the panel takes a side, and the
 * window is wrapped round both.
 */
#include "core/window/floating_placement.h"

#include <algorithm>

namespace quillory {

FloatingMetrics FloatingMetrics::scaled(double s)
{
    // Starts from the unscaled defaults, so calling again with 1.5 gives an orb of 84 again and
    // scales never compound.
    const FloatingMetrics base;
    FloatingMetrics m;
    m.orbSize = base.orbSize * s;
    m.menuPanelSize = base.menuPanelSize * s;
    m.toolPanelSize = base.toolPanelSize * s;
    m.meetingPanelSize = base.meetingPanelSize * s;
    m.settingsPanelSize = base.settingsPanelSize * s;
    m.windowMargin = base.windowMargin * s;
    m.panelGap = base.panelGap * s;
    return m;
}

QSizeF reservedPanelSize(const FloatingMetrics &m)
{
    const QSizeF sizes[] = {m.menuPanelSize, m.toolPanelSize, m.meetingPanelSize, m.settingsPanelSize};
    double w = 0;
    double h = 0;
    for (const QSizeF &s : sizes) {
        w = std::max(w, s.width());
        h = std::max(h, s.height());
    }
    return QSizeF(w, h);
}

OverlayLayout layoutFloatingOverlay(const QList<WorkArea> &areas, QPointF o, QSizeF orbSize, QSizeF panel, double gap,
                                    double margin)
{
    const QPointF orbCentre = o + QPointF(orbSize.width() / 2, orbSize.height() / 2);
    const QRectF a = nearestWorkArea(orbCentre, areas).rect;
    const QRectF b(clampOrbToWorkArea(o, orbSize, a), orbSize);

    // Panel x: towards the area's centre, on the other side when there is no room.
    const double right = b.right() + gap;
    const double left = b.left() - gap - panel.width();
    double x;
    if (b.center().x() > a.center().x())
        x = left >= a.left() + edgeMargin ? left : right;
    else
        x = right + panel.width() > a.right() - edgeMargin ? left : right;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A panel too wide for the area therefore starts at the left margin.
    x = std::clamp(x, a.left() + edgeMargin, std::max(a.left() + edgeMargin, a.right() - panel.width() - edgeMargin));

    // Panel y: level with the orb's bottom growing up, or its top growing down.
    const double up = b.bottom() - panel.height();
    const double down = b.top();
    double y;
    if (b.center().y() > a.center().y())
        y = up >= a.top() + edgeMargin ? up : down;
    else
        y = b.top() + panel.height() > a.bottom() - edgeMargin ? up : down;
    // In a 1920 × 1080 area, an orb of 56 at (1856, 500) with a 380 × 640 panel has no room below,
    // so y becomes up = -84 and is clamped to 8.
    y = std::clamp(y, a.top() + edgeMargin, std::max(a.top() + edgeMargin, a.bottom() - panel.height() - edgeMargin));

    const QRectF p(QPointF(x, y), panel);
    const QRectF window = b.united(p).adjusted(-margin, -margin, margin, margin);
    QPointF origin = window.topLeft();
    if (origin.x() < a.left())
        origin.setX(a.left());
    if (origin.y() < a.top())
        origin.setY(a.top());
    if (origin.x() + window.width() > a.right())
        origin.setX(a.right() - window.width());
    if (origin.y() + window.height() > a.bottom())
        origin.setY(a.bottom() - window.height());

    // Offsets are taken from the shifted origin, so moving the window leaves the orb and the panel
    // at their desktop positions.
    return OverlayLayout{origin, window.size(), b.topLeft() - origin, p.topLeft() - origin};
}

} // namespace quillory
