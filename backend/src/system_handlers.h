#pragma once

#include "http_message.h"

namespace quillory::backend {

struct ServiceContext;

// GET /health, GET /api/v1/status and POST /api/v1/echo.
class SystemHandlers
{
public:
    explicit SystemHandlers(ServiceContext &context) : m_context(context) {}

    Reply health(const Request &request);
    Reply status(const Request &request);
    Reply echo(const Request &request);

private:
    ServiceContext &m_context;
};

} // namespace quillory::backend
