#pragma once

// The Linux host's logging categories, one per area. Messages name what failed and why,
// never the user's text: no selected text, clipboard contents or replacement is logged.
// QT_LOGGING_RULES selects them, e.g. "quillory.host.x11.info=false".

#include <QLoggingCategory>

namespace quillory::host {

Q_DECLARE_LOGGING_CATEGORY(lcWindow) // quillory.host.window: the host window and the window host channel
Q_DECLARE_LOGGING_CATEGORY(lcModule) // quillory.host.module: loading and starting the application module
Q_DECLARE_LOGGING_CATEGORY(lcSelection) // quillory.host.selection: the selection channel
Q_DECLARE_LOGGING_CATEGORY(lcAudio) // quillory.host.audio: the audio channels
Q_DECLARE_LOGGING_CATEGORY(lcX11) // quillory.host.x11: the host's own X connections
Q_DECLARE_LOGGING_CATEGORY(lcAtspi) // quillory.host.atspi: the accessibility bus

} // namespace quillory::host
