/*
 * Defines how the backend client and its access token are created, with the client using the
 * registry's token object.
 */
#include "core/api/api_provider.h"

#include "core/api/api_client.h"
#include "core/api/backend_token.h"
#include "core/core_providers.h"

namespace quillory {

// The environment override is read at this moment, by the constructor's default argument; changing
// the variable later has no effect.
const Provider<BackendToken> backendTokenProvider{
    "backendTokenProvider",
    [](ServiceRegistry &) { return std::make_shared<BackendToken>(std::make_shared<KeychainSecretStore>()); },
};

const Provider<QuilloryApi> apiClientProvider{
    "apiClientProvider",
    [](ServiceRegistry &registry) -> std::shared_ptr<QuilloryApi> {
        auto client = std::make_shared<ApiClient>(registry.read(appConfigProvider));
        client->setAccessToken(registry.readShared(backendTokenProvider));
        return client;
    },
    [](QuilloryApi &api) { api.close(); },
};

} // namespace quillory
