#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

// Personal tools (/api/v1/personal-apps/...): definitions with versions, enable/disable,
// duplicate, export and import of the definition, preview and execution through the
// language model.
class PersonalAppHandlers : public Handlers {
public:
    using Handlers::Handlers;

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
};

} // namespace quillory::backend
