#pragma once

#include "core/window/windows_host.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace quillory {

// The smallest distance kept between the orb or the panel and the edge of a work area.
inline constexpr double edgeMargin = 8.0;

// Used whenever the host reports no work area: one primary 1920 × 1080 area at the origin.
WorkArea fallbackWorkArea();

// Distance from a point to a rectangle; zero inside it.
double distanceToRect(QPointF point, const QRectF &rect);

// The first area that contains the point (left and top edges inclusive, right and bottom
// exclusive), else the nearest one (the earlier area wins a tie), else the fallback area.
WorkArea nearestWorkArea(QPointF point, const QList<WorkArea> &areas);

// Keeps the orb edgeMargin inside the area; when the area is too small for the orb and both
// margins, the left and top margins win.
QPointF clampOrbToWorkArea(QPointF orbTopLeft, QSizeF orbSize, const QRectF &area);

} // namespace quillory
