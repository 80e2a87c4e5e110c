#pragma once

#include "geometry.h"

#include "quillory/channels/value.h"

#include <vector>

namespace quillory::host {

// The clickable rectangles of a "setClickableRegions" argument: every map element of a list
// gives {"x", "y", "w", "h"}; other elements are skipped, and an argument that is not a list
// gives no rectangle at all.
std::vector<Rect> clickableRegionsFromArgument(const channels::Value &argument);

// How the window is to be shaped for a set of clickable rectangles (window coordinates).
struct ClickShape {
    enum class Kind {
        wholeWindow, // no rectangle: the whole window takes input, no window shape
        ellipse, // one rectangle: the orb's ellipse, as input and as window shape
        rectangles, // several: their union takes input, the window stays rectangular
        unchanged, // one empty rectangle: keep whatever is applied
    };
    Kind kind = Kind::wholeWindow;
    Rect ellipseBox; // ellipse only: the rectangle grown by the margin
    std::vector<Rect> input; // ellipse and rectangles: the input region, YX-banded

    friend bool operator==(const ClickShape &, const ClickShape &) = default;
};

ClickShape planClickShape(const std::vector<Rect> &regions, int dpi);

// The corner radius of the panel's frame in logical pixels.
inline constexpr double kPanelCornerRadius = 20;

// What the window draws for its clickable regions (the orb first, then the panel): the orb's
// body (its region's ellipse, without the click margin, whose glow would blend with black),
// and every further region with its corners rounded by `cornerRadius` physical pixels, as
// YX-banded rectangles in window coordinates. Without a compositing manager the window is cut
// to it, since transparent pixels would show black. Empty without regions.
std::vector<Rect> windowOutline(const std::vector<Rect> &regions, std::int64_t cornerRadius);

} // namespace quillory::host
