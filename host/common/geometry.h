#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Rectangle maths of the window host: the move clamp, the orb's ellipse, the union of the
// clickable rectangles. No OS calls here, so every rule is testable without a display.
namespace quillory::host {

// A rectangle by its edges; right and bottom are exclusive. 64-bit so that sums of 32-bit
// wire values never overflow.
struct Rect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    static Rect fromXywh(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
    {
        return {x, y, x + w, y + h};
    }
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool contains(std::int64_t x, std::int64_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    Rect grown(std::int64_t by) const { return {left - by, top - by, right + by, bottom + by}; }
    Rect translated(std::int64_t dx, std::int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect &, const Rect &) = default;
};

// The common part of two rectangles, or nullopt when they do not overlap.
std::optional<Rect> intersected(const Rect &a, const Rect &b);

// The smallest rectangle holding every non-empty rectangle; nullopt when there is none.
std::optional<Rect> boundingRect(const std::vector<Rect> &rects);

// Smallest window size and the part of it that always stays on the virtual screen.
inline constexpr std::int64_t kMinimumWindowExtent = 48;

// The rectangle a move request really gets: at least 48 × 48, and at least 48 pixels of its
// top-left part on the virtual screen.
Rect clampMoveRect(const Rect &requested, const Rect &virtualScreen);

// The orb's click margin, 8 pixels at 96 DPI scaled to `dpi` (96 when not positive), as
// multiply-then-divide with rounding.
std::int64_t ellipseMargin(int dpi);

// The ellipse inscribed in `box` as rows of pixels, merged into bands of equal rows, cut to
// `clip`. A pixel row belongs to the ellipse where the row's centre line crosses it.
std::vector<Rect> ellipseSpans(const Rect &box, const Rect &clip);

// The rectangle with its corners rounded by quarter circles of `radius` (at most half its
// smaller side) as rows of pixels merged into bands, cut to `clip`; the rows follow the same
// centre-line rule as ellipseSpans.
std::vector<Rect> roundedRectSpans(const Rect &box, std::int64_t radius, const Rect &clip);

// The union of shapes that each hold at most one span per pixel row, given top to bottom
// (as ellipseSpans and roundedRectSpans give them), as YX-banded rectangles. Unlike
// unionRects its cost grows with the number of rows, not with its square.
std::vector<Rect> unionOfRowShapes(const std::vector<std::vector<Rect>> &shapes);

// The 16-bit coordinate space of X11 windows: nothing outside it can ever be shown.
inline constexpr Rect kWindowCoordinateSpace{-32768, -32768, 32768, 32768};

// The union of the rectangles as disjoint bands sorted top to bottom, then left to right
// (the "YX-banded" order of the X shape extension). Empty rectangles add nothing.
std::vector<Rect> unionRects(const std::vector<Rect> &rects);

} // namespace quillory::host
