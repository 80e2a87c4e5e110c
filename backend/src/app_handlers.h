#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

// The built-in tools: GET /api/v1/apps and POST /api/v1/apps/{appId}/execute.
class AppHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply list(const Request &request);
    QCoro::Task<Reply> execute(Request request);
};

// The email and meeting assistants: POST /api/v1/assistants/run and /export.
class AssistantHandlers : public Handlers {
public:
    using Handlers::Handlers;

    QCoro::Task<Reply> run(Request request);
    QCoro::Task<Reply> exportResult(Request request);
};

} // namespace quillory::backend
