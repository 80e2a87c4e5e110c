#pragma once

#include <QLoggingCategory>

// The application module's logging, one category per area; choose what to see with
// QT_LOGGING_RULES (for example "quillory.app.shell.info=true"). Messages never carry the
// user's text, pass phrases or clipboard contents.
namespace quillory {
Q_DECLARE_LOGGING_CATEGORY(moduleLog) // quillory.app.module: start-up of the module
Q_DECLARE_LOGGING_CATEGORY(shellLog) // quillory.app.shell: window, orb, hotkey, layout
Q_DECLARE_LOGGING_CATEGORY(transformLog) // quillory.app.transform: capture, run, write back
Q_DECLARE_LOGGING_CATEGORY(connectivityLog) // quillory.app.connectivity: backend checks
Q_DECLARE_LOGGING_CATEGORY(preferencesLog) // quillory.app.preferences: the preference store
Q_DECLARE_LOGGING_CATEGORY(tasksLog) // quillory.app.tasks: background work that failed
} // namespace quillory
