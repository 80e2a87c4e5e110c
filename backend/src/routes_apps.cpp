/*
 * Registers the endpoints that list and execute apps and those that run assistants and export
 * results. Each handler object is shared by its routes, whose stored callables keep it alive after
 * this function returns.
 */
#include "routes.h"

#include "app_handlers.h"
#include "router.h"

namespace quillory::backend {

void registerAppRoutes(Router &router, ServiceContext &context)
{
    const auto apps = std::make_shared<AppHandlers>(context);
    router.add("GET", "/api/v1/apps", apps, &AppHandlers::list);
    router.add("POST", "/api/v1/apps/{appId}/execute", apps, &AppHandlers::execute);

    const auto assistants = std::make_shared<AssistantHandlers>(context);
    router.add("POST", "/api/v1/assistants/run", assistants, &AssistantHandlers::run);
    router.add("POST", "/api/v1/assistants/export", assistants, &AssistantHandlers::exportResult);
}

} // namespace quillory::backend
