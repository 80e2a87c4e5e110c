#include "features/connectivity/connectivity_provider.h"

#include "core/api/api_provider.h"
#include "features/connectivity/connectivity_controller.h"

namespace quillory {

const Provider<ConnectivityController> connectivityControllerProvider{
    "connectivityControllerProvider",
    [](ServiceRegistry &registry) {
        // The controller asks for the client at each request, so a rebuilt client is used.
        return std::make_shared<ConnectivityController>([&registry] { return registry.readShared(apiClientProvider); });
    },
};

} // namespace quillory
