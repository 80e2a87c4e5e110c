#pragma once

#include <QLoggingCategory>

namespace quillory {
// quillory.app.meetings: recording, the transcription connection, the audio capture and the
// local audio copy
Q_DECLARE_LOGGING_CATEGORY(meetingsLog)
} // namespace quillory
