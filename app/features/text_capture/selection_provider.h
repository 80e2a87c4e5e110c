#pragma once

#include "core/service_registry.h"

namespace quillory {

class SelectionService;

// Capture, replace and copy of the selection in other windows (an in-process stand-in until
// the host's channel replaces it).
extern const Provider<SelectionService> selectionServiceProvider;

} // namespace quillory
