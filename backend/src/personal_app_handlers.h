#pragma once

#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

struct ServiceContext;

// Personal tools (/api/v1/personal-apps/...): definitions with versions, enable/disable,
// duplicate, export and import of the definition, preview and execution through the
// language model.
class PersonalAppHandlers
{
public:
    explicit PersonalAppHandlers(ServiceContext &context) : m_context(context) {}

    Reply list(const Request &request);
    Reply create(const Request &request);
    Reply get(const Request &request);
    Reply update(const Request &request);
    Reply remove(const Request &request);
    Reply enable(const Request &request);
    Reply disable(const Request &request);
    Reply duplicate(const Request &request);
    Reply exportDefinition(const Request &request);
    Reply versions(const Request &request);
    Reply importDefinition(const Request &request);
    QCoro::Task<Reply> preview(Request request);
    QCoro::Task<Reply> execute(Request request);

private:
    Reply setEnabled(const Request &request, bool enabled);

    ServiceContext &m_context;
};

} // namespace quillory::backend
