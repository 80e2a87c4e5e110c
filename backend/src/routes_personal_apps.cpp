/*
 * Registers the endpoints that manage, exchange, preview and execute personal apps, all on one
 * handler object that the routes share.
 */
#include "routes.h"

#include "personal_app_handlers.h"
#include "router.h"

namespace quillory::backend {

void registerPersonalAppRoutes(Router &router, ServiceContext &context)
{
    const auto apps = std::make_shared<PersonalAppHandlers>(context);
    router.add("GET", "/api/v1/personal-apps", apps, &PersonalAppHandlers::list);
    router.add("POST", "/api/v1/personal-apps", apps, &PersonalAppHandlers::create);
    router.add("GET", "/api/v1/personal-apps/{id}", apps, &PersonalAppHandlers::get);
    router.add("PUT", "/api/v1/personal-apps/{id}", apps, &PersonalAppHandlers::update);
    router.add("DELETE", "/api/v1/personal-apps/{id}", apps, &PersonalAppHandlers::remove);
    router.add("POST", "/api/v1/personal-apps/{id}/enable", apps, &PersonalAppHandlers::enable);
    router.add("POST", "/api/v1/personal-apps/{id}/disable", apps, &PersonalAppHandlers::disable);
    router.add("POST", "/api/v1/personal-apps/{id}/duplicate", apps, &PersonalAppHandlers::duplicate);
    router.add("GET", "/api/v1/personal-apps/{id}/export", apps, &PersonalAppHandlers::exportDefinition);
    router.add("GET", "/api/v1/personal-apps/{id}/versions", apps, &PersonalAppHandlers::versions);
    // "import" also fits {id} in the routes above, but those take GET, PUT and DELETE, so a POST
    // passes them and matches here. A POST route on "/api/v1/personal-apps/{id}" placed earlier
    // would take it, and "preview" too, with the word as the id.
    router.add("POST", "/api/v1/personal-apps/import", apps, &PersonalAppHandlers::importDefinition);
    router.add("POST", "/api/v1/personal-apps/preview", apps, &PersonalAppHandlers::preview);
    router.add("POST", "/api/v1/personal-apps/{id}/execute", apps, &PersonalAppHandlers::execute);
}

} // namespace quillory::backend
