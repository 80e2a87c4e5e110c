#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

// GET /health, GET /api/v1/status and POST /api/v1/echo.
class SystemHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply health(const Request &request);
    // Looks for a model on this computer first when none is set (a quick look).
    QCoro::Task<Reply> status(Request request);
    Reply echo(const Request &request);
};

} // namespace quillory::backend
