/*
 * Defines the categories the header declares; each string is the name that logging rules match to
 * switch output on or off.
 */
#include "core/log_categories.h"

namespace quillory {
Q_LOGGING_CATEGORY(moduleLog, "quillory.app.module")
Q_LOGGING_CATEGORY(shellLog, "quillory.app.shell")
Q_LOGGING_CATEGORY(transformLog, "quillory.app.transform")
Q_LOGGING_CATEGORY(connectivityLog, "quillory.app.connectivity")
Q_LOGGING_CATEGORY(preferencesLog, "quillory.app.preferences")
Q_LOGGING_CATEGORY(tasksLog, "quillory.app.tasks")
} // namespace quillory
