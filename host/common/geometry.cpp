#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace quillory::host {

std::optional<Rect> intersected(const Rect &a, const Rect &b)
{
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
    std::int64_t x = std::min(requested.left, virtualScreen.right - kMinimumWindowExtent);
    std::int64_t y = std::min(requested.top, virtualScreen.bottom - kMinimumWindowExtent);
    if (x + width < virtualScreen.left + kMinimumWindowExtent)
        x = virtualScreen.left;
    if (y + height < virtualScreen.top + kMinimumWindowExtent)
        y = virtualScreen.top;
    return Rect::fromXywh(x, y, width, height);
}

std::int64_t ellipseMargin(int dpi)
{
    const std::int64_t d = dpi > 0 ? dpi : 96;
    return (8 * d + 48) / 96;
}

std::vector<Rect> ellipseSpans(const Rect &box, const Rect &clip)
{
    std::vector<Rect> rows;
    const auto visible = intersected(box, clip);
    if (!visible)
        return rows;
    const double a = box.width() / 2.0;
    const double b = box.height() / 2.0;
    const double cx = box.left + a;
    const double cy = box.top + b;
    // Only the visible rows are walked: a huge box costs no more than the clip.
    for (std::int64_t y = visible->top; y < visible->bottom; ++y) {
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

std::vector<Rect> unionRects(const std::vector<Rect> &rects)
{
    std::vector<std::int64_t> edges;
    for (const Rect &r : rects) {
        if (r.isEmpty())
            continue;
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<Rect> out;
    std::vector<Rect> previousBand; // spans of the band just above, to merge equal bands
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::int64_t top = edges[i];
        const std::int64_t bottom = edges[i + 1];
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        for (const Rect &r : rects) {
            if (!r.isEmpty() && r.top <= top && r.bottom >= bottom)
                spans.emplace_back(r.left, r.right);
        }
        std::sort(spans.begin(), spans.end());
        std::vector<Rect> band;
        for (const auto &[l, r] : spans) {
            if (!band.empty() && l <= band.back().right)
                band.back().right = std::max(band.back().right, r);
            else
                band.push_back({l, top, r, bottom});
        }
        const bool continues = !band.empty() && band.size() == previousBand.size()
            && previousBand.front().bottom == top
            && std::equal(band.begin(), band.end(), previousBand.begin(), [](const Rect &a, const Rect &b) {
                   return a.left == b.left && a.right == b.right;
               });
        if (continues) {
            // Grow the previous band's rectangles (the last ones in `out`) downwards.
            for (std::size_t k = 0; k < band.size(); ++k)
                out[out.size() - band.size() + k].bottom = bottom;
            for (Rect &r : previousBand)
                r.bottom = bottom;
            continue;
        }
        out.insert(out.end(), band.begin(), band.end());
        previousBand = std::move(band);
    }
    return out;
}

} // namespace quillory::host
