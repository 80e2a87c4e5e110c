/*
 * Chooses the speech-to-text engine from the configuration and words the message for when there is
 * none. A name that matches no engine still yields an object, so callers get a SpeechToText that
 * refuses sessions and not a null pointer.
 */
#include "speech_to_text.h"

#include "backend_config.h"
#include "openai_transcription.h"
#include "pocketsphinx_speech.h"

namespace quillory::backend {

QString UnconfiguredSpeechToText::notConfiguredMessage() const
{
    // "none" is a deliberate setting and gets its own wording; another name is quoted, cut to 40
    // characters to keep the message short.
    const QString why = m_engine == QLatin1String("none")
        ? QStringLiteral("Speech-to-text is not configured on the backend (QUILLORY_STT_ENGINE is none), so this "
                         "meeting cannot be transcribed.")
        : QStringLiteral("Speech-to-text is not configured on the backend: QUILLORY_STT_ENGINE \"%1\" is not an "
                         "engine it knows, so this meeting cannot be transcribed.")
              .arg(m_engine.left(40));
    return why
        + QStringLiteral(" Set QUILLORY_STT_ENGINE to pocketsphinx (offline), or to openai with "
                         "QUILLORY_STT_BASE_URL, QUILLORY_STT_MODEL and QUILLORY_STT_API_KEY. Audio sent on this "
                         "connection is still kept with the meeting.");
}

std::unique_ptr<SpeechToText> createSpeechToText(const BackendConfig &config)
{
    // Names are compared exactly, including case: "OpenAI" matches neither engine and ends in the
    // last line.
    if (config.sttEngine == QLatin1String("pocketsphinx"))
        return std::make_unique<PocketSphinxSpeechToText>(config.sttPocketSphinxModel);
    if (config.sttEngine == QLatin1String("openai"))
        return std::make_unique<OpenAiTranscription>(config);
    return std::make_unique<UnconfiguredSpeechToText>(config.sttEngine);
}

} // namespace quillory::backend
