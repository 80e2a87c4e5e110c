#pragma once

namespace quillory::backend {

class Router;
struct ServiceContext;

// One table of routes per area of the API (routes_<area>.cpp), each line naming a handler
// of the area's handler classes (<area>_handlers.h).
void registerSystemRoutes(Router &router, ServiceContext &context);
void registerAppRoutes(Router &router, ServiceContext &context);
void registerMeetingRoutes(Router &router, ServiceContext &context);
void registerPersonalAppRoutes(Router &router, ServiceContext &context);
void registerCatalogLabRoutes(Router &router, ServiceContext &context);
void registerFileRoutes(Router &router, ServiceContext &context);

} // namespace quillory::backend
