#pragma once

#include "core/service_registry.h"

namespace quillory {

class FloatingShellController;
class TransformController;

// The selection flow; a run serves the category and the context tool the shell has open.
extern const Provider<TransformController> transformControllerProvider;
// The floating window's controller; it starts when first read.
extern const Provider<FloatingShellController> floatingShellProvider;

} // namespace quillory
