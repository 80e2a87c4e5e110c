/*
 * Maps each mode to one of the sizes in the given metrics, with several tool modes sharing one
 * size.
 */
#include "shell/panel_size.h"

namespace quillory {

std::optional<QSizeF> panelSizeFor(FloatingUiMode mode, const FloatingMetrics &m)
{
    switch (mode) {
    case FloatingUiMode::collapsed:
        return std::nullopt;
    case FloatingUiMode::expanded:
        return m.menuPanelSize;
    case FloatingUiMode::settings:
        return m.settingsPanelSize;
    case FloatingUiMode::selectionWorkbench:
    case FloatingUiMode::commandPalette:
    case FloatingUiMode::personalApps:
    case FloatingUiMode::catalogLab:
        return m.toolPanelSize;
    case FloatingUiMode::meetingNotetaker:
        return m.meetingPanelSize;
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new mode is not handled.
    return std::nullopt;
}

} // namespace quillory
