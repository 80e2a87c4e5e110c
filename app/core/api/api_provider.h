#pragma once

#include "core/api/quillory_api.h"
#include "core/service_registry.h"

namespace quillory {

// The backend client; rebuilt when the configuration changes, closed when disposed.
extern const Provider<QuilloryApi> apiClientProvider;

} // namespace quillory
