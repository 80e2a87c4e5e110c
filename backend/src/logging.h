#pragma once

#include <QLoggingCategory>

namespace quillory::backend {

// One category per area, switched with QT_LOGGING_RULES (for example
// "quillory.backend.http.info=false"). Messages name what happened and to which record;
// they never carry keys, access codes, pass phrases or the text users send.
Q_DECLARE_LOGGING_CATEGORY(lcService) // quillory.backend.service: start-up and shutdown
Q_DECLARE_LOGGING_CATEGORY(lcHttp) // quillory.backend.http: requests and unexpected failures
Q_DECLARE_LOGGING_CATEGORY(lcStorage) // quillory.backend.storage: the database and uploaded files
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue) // quillory.backend.catalogue: the built-in tools and lab edits
Q_DECLARE_LOGGING_CATEGORY(lcLlm) // quillory.backend.llm: the language-model server
Q_DECLARE_LOGGING_CATEGORY(lcMeetings) // quillory.backend.meetings: live streams and live notes

} // namespace quillory::backend
