#include "speech_to_text.h"

namespace quillory::backend {

QString UnconfiguredSpeechToText::notConfiguredMessage() const
{
    return QStringLiteral("Speech-to-text is not configured on the backend, so this meeting cannot be transcribed. "
                          "Audio sent on this connection is still kept with the meeting.");
}

} // namespace quillory::backend
