/*
 * Registers the health, status and echo endpoints on one shared handler object; "/health" alone
 * stands outside the "/api/v1" prefix.
 */
#include "routes.h"

#include "router.h"
#include "system_handlers.h"

namespace quillory::backend {

void registerSystemRoutes(Router &router, ServiceContext &context)
{
    const auto system = std::make_shared<SystemHandlers>(context);
    router.add("GET", "/health", system, &SystemHandlers::health);
    router.add("GET", "/api/v1/status", system, &SystemHandlers::status);
    router.add("POST", "/api/v1/echo", system, &SystemHandlers::echo);
}

} // namespace quillory::backend
