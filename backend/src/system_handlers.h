#pragma once

#include "handlers.h"
#include "http_message.h"

namespace quillory::backend {

// GET /health, GET /api/v1/status and POST /api/v1/echo.
class SystemHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply health(const Request &request);
    Reply status(const Request &request);
    Reply echo(const Request &request);
};

} // namespace quillory::backend
