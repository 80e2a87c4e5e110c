/*
 * Places a point or the orb on the available monitors. nearestWorkArea picks the area that
 * contains a point, or else the closest one by distanceToRect; clampOrbToWorkArea then works on a
 * single rectangle.
 */
#include "core/window/display_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillory {

WorkArea fallbackWorkArea()
{
    return WorkArea{QRectF(0, 0, 1920, 1080), 1.0, true};
}

double distanceToRect(QPointF p, const QRectF &r)
{
    // At most one difference per axis is positive; inside the span, 0 wins. For a rectangle from
    // (0, 0) to (1920, 1080), the point (1923, 1084) gives 3 and 4, so 5.
    const double dx = std::max({r.left() - p.x(), p.x() - r.right(), 0.0});
    const double dy = std::max({r.top() - p.y(), p.y() - r.bottom(), 0.0});
    return std::sqrt(dx * dx + dy * dy);
}

WorkArea nearestWorkArea(QPointF p, const QList<WorkArea> &areas)
{
    if (areas.isEmpty())
        return fallbackWorkArea();
    // QRectF::contains includes the right and bottom edges; a monitor owns only its left and
    // top edges, so the next monitor to the right gets the shared edge.
    for (const WorkArea &area : areas) {
        const QRectF &r = area.rect;
        if (r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom())
            return area;
    }
    // Reached when no area owns the point, such as in a gap between monitors or on an outer right
    // edge.
    const WorkArea *best = &areas.front();
    double bestDistance = distanceToRect(p, best->rect);
    for (const WorkArea &area : areas) {
        const double d = distanceToRect(p, area.rect);
        // Strictly less, so the earlier area in the list wins a tie.
        if (d < bestDistance) {
            best = &area;
            bestDistance = d;
        }
    }
    return *best;
}

QPointF clampOrbToWorkArea(QPointF o, QSizeF size, const QRectF &r)
{
    const double minX = r.left() + edgeMargin;
    // An area too small for the orb and its margins would put the maximum below the minimum, which
    // std::clamp does not allow; the orb then sits at the left margin.
    const double maxX = std::max(minX, r.right() - size.width() - edgeMargin);
    const double minY = r.top() + edgeMargin;
    const double maxY = std::max(minY, r.bottom() - size.height() - edgeMargin);
    return QPointF(std::clamp(o.x(), minX, maxX), std::clamp(o.y(), minY, maxY));
}

} // namespace quillory
