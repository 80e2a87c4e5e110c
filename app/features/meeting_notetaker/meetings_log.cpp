/*
 * Defines the log category quillory.app.meetings, which the notetaker's sources log to.
 */
#include "features/meeting_notetaker/meetings_log.h"

namespace quillory {
Q_LOGGING_CATEGORY(meetingsLog, "quillory.app.meetings")
} // namespace quillory
