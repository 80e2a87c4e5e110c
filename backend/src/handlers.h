#pragma once

namespace quillory::backend {

struct ServiceContext;

// Base of every resource's handler class (<area>_handlers.h). The handlers reach the stores
// and providers through the service context, which outlives the routes.
class Handlers {
public:
    explicit Handlers(ServiceContext &context) : m_context(context) { }

protected:
    ServiceContext &m_context;
};

} // namespace quillory::backend
