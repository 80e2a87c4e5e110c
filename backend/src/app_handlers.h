#pragma once

#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

struct ServiceContext;

// The built-in tools: GET /api/v1/apps and POST /api/v1/apps/{appId}/execute.
class AppHandlers
{
public:
    explicit AppHandlers(ServiceContext &context) : m_context(context) {}

    Reply list(const Request &request);
    QCoro::Task<Reply> execute(Request request);

private:
    ServiceContext &m_context;
};

// The email and meeting assistants: POST /api/v1/assistants/run and /export.
class AssistantHandlers
{
public:
    explicit AssistantHandlers(ServiceContext &context) : m_context(context) {}

    QCoro::Task<Reply> run(Request request);
    Reply exportResult(const Request &request);

private:
    ServiceContext &m_context;
};

} // namespace quillory::backend
