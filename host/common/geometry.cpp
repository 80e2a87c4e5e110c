/*
 * Computes rectangles and pixel-row shapes with half-open edges, so neighbours share an edge
 * without overlapping. The ellipse and rounded-rectangle functions turn a box into rows, merging
 * equal neighbouring rows into bands. Both unions cut the plane at every top and bottom edge and
 * hand the bands to bandedUnion, differing only in how they find the spans of a band. Nothing is
 * kept between calls.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quillory::host {

std::optional<Rect> intersected(const Rect &a, const Rect &b)
{
    // Rectangles that only touch give an empty result: [0, 10) and [10, 20) yield left 10 and
    // right 10, hence nullopt.
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

std::optional<Rect> boundingRect(const std::vector<Rect> &rects)
{
    std::optional<Rect> out;
    for (const Rect &r : rects) {
        if (r.isEmpty())
            continue;
        if (!out) {
            out = r;
            continue;
        }
        out->left = std::min(out->left, r.left);
        out->top = std::min(out->top, r.top);
        out->right = std::max(out->right, r.right);
        out->bottom = std::max(out->bottom, r.bottom);
    }
    return out;
}

Rect clampMoveRect(const Rect &requested, const Rect &virtualScreen)
{
    const std::int64_t width = std::max(requested.width(), kMinimumWindowExtent);
    const std::int64_t height = std::max(requested.height(), kMinimumWindowExtent);
    // The right and bottom limits come first, then the left and top. On a screen from 0 to 1920 a
    // request at x = 1900 becomes 1872, leaving 48 pixels visible.
    std::int64_t x = std::min(requested.left, virtualScreen.right - kMinimumWindowExtent);
    std::int64_t y = std::min(requested.top, virtualScreen.bottom - kMinimumWindowExtent);
    // A window too far left snaps to the screen edge rather than to the nearest allowed place:
    // with width 100, x = -60 leaves only 40 pixels visible and becomes 0, while x = -50 leaves 50
    // and stays.
    if (x + width < virtualScreen.left + kMinimumWindowExtent)
        x = virtualScreen.left;
    if (y + height < virtualScreen.top + kMinimumWindowExtent)
        y = virtualScreen.top;
    return Rect::fromXywh(x, y, width, height);
}

std::int64_t ellipseMargin(int dpi)
{
    const std::int64_t d = dpi > 0 ? dpi : 96;
    // Adding half the divisor rounds to nearest: at 115 DPI this is 968 / 96 = 10, where plain
    // division of 920 would give 9.
    return (8 * d + 48) / 96;
}

std::vector<Rect> ellipseSpans(const Rect &box, const Rect &clip)
{
    std::vector<Rect> rows;
    const auto visible = intersected(box, clip);
    if (!visible)
        return rows;
    // A visible part exists only if the box itself is not empty, so b is above zero and the
    // division below is defined. Radii and centre come from the whole box, not the clipped part,
    // so clipping cuts the ellipse without reshaping it.
    const double a = box.width() / 2.0;
    const double b = box.height() / 2.0;
    const double cx = box.left + a;
    const double cy = box.top + b;
    // Only the visible rows are walked: a huge box costs no more than the clip.
    for (std::int64_t y = visible->top; y < visible->bottom; ++y) {
        // The row is sampled at its centre, y + 0.5. For a 4 × 4 box at the origin, row 0 has dy =
        // -0.75 and half about 1.32, giving the span [1, 3); rows 1 and 2 both give [0, 4) and
        // become one band.
        const double dy = (y + 0.5 - cy) / b;
        const double half = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        const auto x0 = std::max(visible->left, static_cast<std::int64_t>(std::llround(cx - half)));
        const auto x1 = std::min(visible->right, static_cast<std::int64_t>(std::llround(cx + half)));
        if (x1 <= x0)
            continue;
        if (!rows.empty() && rows.back().bottom == y && rows.back().left == x0 && rows.back().right == x1)
            rows.back().bottom = y + 1;
        else
            rows.push_back({x0, y, x1, y + 1});
    }
    return rows;
}

namespace {

// Appends the span [x0, x1) of row y, merged with the band above when it continues it.
void appendRow(std::vector<Rect> &rows, std::int64_t y, std::int64_t x0, std::int64_t x1)
{
    if (x1 <= x0)
        return;
    if (!rows.empty() && rows.back().bottom == y && rows.back().left == x0 && rows.back().right == x1)
        rows.back().bottom = y + 1;
    else
        rows.push_back({x0, y, x1, y + 1});
}

} // namespace

std::vector<Rect> roundedRectSpans(const Rect &box, std::int64_t radius, const Rect &clip)
{
    std::vector<Rect> rows;
    const auto visible = intersected(box, clip);
    if (!visible)
        return rows;
    // The box is not empty here, so the upper bound is at least 0 as std::clamp requires. Limiting
    // to half the smaller side keeps the top and bottom corners from overlapping, so at most one
    // of the two distances in rowSpan is positive.
    const std::int64_t r = std::clamp<std::int64_t>(radius, 0, std::min(box.width(), box.height()) / 2);
    // The span of a row: the full width, narrowed where the row crosses a corner's circle.
    const auto rowSpan = [&](std::int64_t y) {
        double inset = 0;
        const double yc = y + 0.5;
        const double fromTop = box.top + r - yc;
        const double fromBottom = yc - (box.bottom - r);
        const double d = std::max(fromTop, fromBottom);
        // With radius 4, the first row is 3.5 from the circle's centre line, so the inset is 4 -
        // sqrt(16 - 12.25), about 2.06, rounded to 2.
        if (d > 0)
            inset = r - std::sqrt(std::max(0.0, double(r) * r - d * d));
        const auto x0 = std::max(visible->left, box.left + static_cast<std::int64_t>(std::llround(inset)));
        const auto x1 = std::min(visible->right, box.right - static_cast<std::int64_t>(std::llround(inset)));
        return std::make_pair(x0, x1);
    };
    // Only the corner rows are walked one by one; the straight middle is one band.
    const std::int64_t middleTop = std::clamp(box.top + r, visible->top, visible->bottom);
    // Using middleTop as the lower bound keeps the three row ranges in order, so each visible row
    // is handled once even when the clip cuts away the middle.
    const std::int64_t middleBottom = std::clamp(box.bottom - r, middleTop, visible->bottom);
    for (std::int64_t y = visible->top; y < middleTop; ++y) {
        const auto [x0, x1] = rowSpan(y);
        appendRow(rows, y, x0, x1);
    }
    // Corner rows near the middle can already round to full width, as rows 2 and 3 do for a 10 ×
    // 10 box with radius 4. Extending that band avoids two equal bands in a row.
    if (middleTop < middleBottom) {
        if (!rows.empty() && rows.back().bottom == middleTop && rows.back().left == visible->left
            && rows.back().right == visible->right)
            rows.back().bottom = middleBottom;
        else
            rows.push_back({visible->left, middleTop, visible->right, middleBottom});
    }
    for (std::int64_t y = middleBottom; y < visible->bottom; ++y) {
        const auto [x0, x1] = rowSpan(y);
        appendRow(rows, y, x0, x1);
    }
    return rows;
}

namespace {

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The distinct top and bottom edges of every non-empty rectangle, in order.
template<typename ForEachRect> std::vector<std::int64_t> bandEdges(ForEachRect forEachRect)
{
    std::vector<std::int64_t> edges;
    // The caller supplies the walk, so a flat list and a list of shapes share this code.
    forEachRect([&edges](const Rect &r) {
        if (r.isEmpty())
            return;
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// YX-banded rectangles from the band edges: `spansOf(top, bottom, spans)` adds the spans that
// cover the band; overlapping spans merge, and a band equal to the one above grows it.
template<typename SpansOf> std::vector<Rect> bandedUnion(const std::vector<std::int64_t> &edges, SpansOf spansOf)
{
    std::vector<Rect> out;
    std::size_t previousBandSize = 0; // the last band's rectangles are the last ones in `out`
    Spans spans;
    // Bands lie between consecutive edges, so no rectangle starts or ends inside one. For (0,
    // 0)-(4, 4) and (2, 2)-(6, 6) the edges 0, 2, 4, 6 give the spans [0, 4), [0, 6) and [2, 6).
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::int64_t top = edges[i];
        const std::int64_t bottom = edges[i + 1];
        spans.clear();
        spansOf(top, bottom, spans);
        std::sort(spans.begin(), spans.end());
        std::vector<Rect> band;
        for (const auto &[l, r] : spans) {
            // Sorted by left edge, a span can only extend the last one or start a new one.
            // Touching spans merge as well, so the rectangles of a band have gaps between them.
            if (!band.empty() && l <= band.back().right)
                band.back().right = std::max(band.back().right, r);
            else
                band.push_back({l, top, r, bottom});
        }
        // The size test comes first: it proves that previousBandSize is not zero and that the
        // index into out is valid. An uncovered band sets the size to 0, so shapes are not joined
        // across a vertical gap.
        const bool continues = !band.empty() && band.size() == previousBandSize
            && out[out.size() - previousBandSize].bottom == top
            && std::equal(band.begin(), band.end(), out.end() - static_cast<std::ptrdiff_t>(previousBandSize),
                          [](const Rect &a, const Rect &b) { return a.left == b.left && a.right == b.right; });
        if (continues) {
            for (std::size_t k = 0; k < band.size(); ++k)
                out[out.size() - band.size() + k].bottom = bottom;
            continue;
        }
        out.insert(out.end(), band.begin(), band.end());
        previousBandSize = band.size();
    }
    return out;
}

} // namespace

std::vector<Rect> unionOfRowShapes(const std::vector<std::vector<Rect>> &shapes)
{
    const auto edges = bandEdges([&shapes](auto &&add) {
        for (const auto &shape : shapes)
            for (const Rect &r : shape)
                add(r);
    });
    // Each shape is walked once, top to bottom: its next row is found from where the band
    // above left it.
    std::vector<std::size_t> next(shapes.size(), 0);
    // The positions in next only move forward, which works because bandedUnion asks for bands from
    // top to bottom. The band's bottom is not needed: every row's bottom is an edge, so a row
    // covering the top covers the whole band.
    return bandedUnion(edges, [&](std::int64_t top, std::int64_t, Spans &spans) {
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            const auto &shape = shapes[s];
            while (next[s] < shape.size() && (shape[next[s]].isEmpty() || shape[next[s]].bottom <= top))
                ++next[s];
            if (next[s] < shape.size() && shape[next[s]].top <= top)
                spans.emplace_back(shape[next[s]].left, shape[next[s]].right);
        }
    });
}

std::vector<Rect> unionRects(const std::vector<Rect> &rects)
{
    const auto edges = bandEdges([&rects](auto &&add) {
        for (const Rect &r : rects)
            add(r);
    });
    // Every rectangle is tested for every band, so the input may come in any order and overlap
    // freely, at a cost that grows with the square of the count.
    return bandedUnion(edges, [&rects](std::int64_t top, std::int64_t bottom, Spans &spans) {
        for (const Rect &r : rects) {
            if (!r.isEmpty() && r.top <= top && r.bottom >= bottom)
                spans.emplace_back(r.left, r.right);
        }
    });
}

} // namespace quillory::host
