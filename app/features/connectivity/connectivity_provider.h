#pragma once

#include "core/service_registry.h"

namespace quillory {

class ConnectivityController;

// Backend reachability and the echo test; its first check runs right after creation.
extern const Provider<ConnectivityController> connectivityControllerProvider;

} // namespace quillory
