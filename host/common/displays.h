#pragma once

#include "geometry.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quillory::host {

// The Xft.dpi value of an X resource database text (the root window's RESOURCE_MANAGER);
// nullopt when absent or not a positive number.
std::optional<double> xftDpiFromResources(std::string_view resources);

struct Monitor {
    Rect bounds;
    bool primary = false;
};

struct WorkArea {
    Rect area;
    double scale = 1.0;
    bool primary = false;
    friend bool operator==(const WorkArea &, const WorkArea &) = default;
};

// One work area per monitor, in the monitors' order: the monitor cut by the desktop work
// area when they overlap (the monitor itself when there is no desktop work area, or the two
// do not meet). Exactly one area is primary whenever there is a monitor: the flagged one, or
// else the monitor at the origin, or else the first (an X server need not flag any).
std::vector<WorkArea> workAreas(const std::vector<Monitor> &monitors, const std::optional<Rect> &desktopWorkArea,
                                double scale);

} // namespace quillory::host
