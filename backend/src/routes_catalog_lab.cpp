/*
 * Registers the catalog lab endpoints on one shared handler object. Registration does not depend
 * on whether the lab is enabled, so nothing here holds a request back when the configuration turns
 * it off.
 */
#include "routes.h"

#include "catalog_lab_handlers.h"
#include "router.h"

namespace quillory::backend {

void registerCatalogLabRoutes(Router &router, ServiceContext &context)
{
    const auto lab = std::make_shared<CatalogLabHandlers>(context);
    router.add("GET", "/api/v1/dev/catalog", lab, &CatalogLabHandlers::list);
    router.add("GET", "/api/v1/dev/catalog/{id}", lab, &CatalogLabHandlers::get);
    router.add("PUT", "/api/v1/dev/catalog/{id}", lab, &CatalogLabHandlers::save);
    router.add("POST", "/api/v1/dev/catalog/{id}/reset", lab, &CatalogLabHandlers::reset);
    router.add("GET", "/api/v1/dev/catalog/{id}/export", lab, &CatalogLabHandlers::exportTool);
}

} // namespace quillory::backend
