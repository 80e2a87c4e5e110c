/*
 * Gives the logging categories declared in the header their single definitions and the names that
 * QT_LOGGING_RULES matches against.
 */
#include "log_categories.h"

namespace quillory::host {

Q_LOGGING_CATEGORY(lcWindow, "quillory.host.window")
Q_LOGGING_CATEGORY(lcModule, "quillory.host.module")
Q_LOGGING_CATEGORY(lcSelection, "quillory.host.selection")
Q_LOGGING_CATEGORY(lcAudio, "quillory.host.audio")
Q_LOGGING_CATEGORY(lcX11, "quillory.host.x11")
Q_LOGGING_CATEGORY(lcAtspi, "quillory.host.atspi")

} // namespace quillory::host
