#pragma once

#include "handlers.h"
#include "http_message.h"

#include <QCoro/QCoroTask>

namespace quillory::backend {

// Meetings (/api/v1/meetings/...) with their transcript, notes versions and outputs, the
// context text for tools, generation through the meeting tools, and export.
class MeetingHandlers : public Handlers {
public:
    using Handlers::Handlers;

    Reply list(const Request &request);
    Reply create(const Request &request);
    Reply get(const Request &request);
    Reply patch(const Request &request);
    Reply remove(const Request &request);

    Reply transcript(const Request &request);
    Reply patchSegment(const Request &request);
    Reply notes(const Request &request);
    Reply patchNotes(const Request &request);
    Reply outputs(const Request &request);
    Reply patchOutput(const Request &request);

    Reply context(const Request &request);
    QCoro::Task<Reply> generate(Request request);
    QCoro::Task<Reply> exportDocument(Request request);
};

} // namespace quillory::backend
