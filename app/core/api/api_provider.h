#pragma once

#include "core/api/quillory_api.h"
#include "core/service_registry.h"

namespace quillory {

class BackendToken;

// The backend client; rebuilt when the configuration changes, closed when disposed. It sends
// the access token of backendTokenProvider.
extern const Provider<QuilloryApi> apiClientProvider;
// The access token of a shared backend (the secret store, or QUILLORY_BACKEND_TOKEN). The
// meeting stream authorises its opening request with it too.
extern const Provider<BackendToken> backendTokenProvider;

} // namespace quillory
