/*
 * Defines the logging categories that the header declares; the strings are the names that logging
 * rules match against.
 */
#include "logging.h"

namespace quillory::backend {

Q_LOGGING_CATEGORY(lcService, "quillory.backend.service")
Q_LOGGING_CATEGORY(lcHttp, "quillory.backend.http")
Q_LOGGING_CATEGORY(lcStorage, "quillory.backend.storage")
Q_LOGGING_CATEGORY(lcCatalogue, "quillory.backend.catalogue")
Q_LOGGING_CATEGORY(lcLlm, "quillory.backend.llm")
Q_LOGGING_CATEGORY(lcMeetings, "quillory.backend.meetings")

} // namespace quillory::backend
