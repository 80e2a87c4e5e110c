/*
 * Works out display scale input and usable monitor areas from plain values that the caller
 * supplies. One function scans resource text line by line for a DPI, the other cuts each monitor
 * by the desktop work area and settles which one is primary. Neither keeps state between calls.
 */
#include "displays.h"

#include <charconv>
#include <string>

namespace quillory::host {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<double> xftDpiFromResources(std::string_view resources)
{
    std::optional<double> dpi;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // The text is advanced before any continue, so skipped lines still make progress; a last
        // line without a newline empties it and ends the loop.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi")
            continue;
        const std::string_view text = trimmed(line.substr(colon + 1));
        double value = 0;
        // The whole value must parse: "96" counts, "96dpi" does not, and a bad later entry leaves
        // an earlier good one in place.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The last entry wins, as in the resource manager itself.
        if (ec == std::errc() && ptr == text.data() + text.size() && value > 0)
            dpi = value;
    }
    return dpi;
}

std::vector<WorkArea> workAreas(const std::vector<Monitor> &monitors, const std::optional<Rect> &desktopWorkArea,
                                double scale)
{
    std::vector<WorkArea> out;
    std::optional<std::size_t> flagged, atOrigin;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor &m = monitors[i];
        WorkArea area{m.bounds, scale, false};
        if (desktopWorkArea) {
            if (auto cut = intersected(m.bounds, *desktopWorkArea))
                area.area = *cut;
        }
        // With several flagged monitors the first keeps the role, so exactly one area ends up
        // primary.
        if (m.primary && !flagged)
            flagged = i;
        if (m.bounds.left == 0 && m.bounds.top == 0 && !atOrigin)
            atOrigin = i;
        out.push_back(area);
    }
    if (!out.empty())
        out[flagged.value_or(atOrigin.value_or(0))].primary = true;
    return out;
}

} // namespace quillory::host
