#pragma once

#include "core/window/floating_placement.h"
#include "shell/floating_shell_state.h"

#include <QSizeF>

#include <optional>

namespace quillory {

// The size the view draws the panel of a mode at; collapsed has no panel.
std::optional<QSizeF> panelSizeFor(FloatingUiMode mode, const FloatingMetrics &metrics);

} // namespace quillory
