#include "core/api/api_provider.h"

#include "core/api/api_client.h"
#include "core/core_providers.h"

namespace quillory {

const Provider<QuilloryApi> apiClientProvider{
    "apiClientProvider",
    [](ServiceRegistry &registry) -> std::shared_ptr<QuilloryApi> {
        return std::make_shared<ApiClient>(registry.read(appConfigProvider));
    },
    [](QuilloryApi &api) { api.close(); },
};

} // namespace quillory
