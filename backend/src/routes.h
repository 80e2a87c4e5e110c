#pragma once

class Router;
struct ServiceContext;

// One registration function per area of the API.
void registerSystemRoutes(Router &router, ServiceContext &context);
void registerAppRoutes(Router &router, ServiceContext &context);
void registerMeetingRoutes(Router &router, ServiceContext &context);
void registerPersonalAppRoutes(Router &router, ServiceContext &context);
void registerCatalogLabRoutes(Router &router, ServiceContext &context);
void registerFileRoutes(Router &router, ServiceContext &context);
