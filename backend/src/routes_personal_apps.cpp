#include "routes.h"

#include "router.h"
#include "service_context.h"

void registerPersonalAppRoutes(Router &, ServiceContext &) {}
