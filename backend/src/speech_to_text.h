#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace quillory::backend {

struct BackendConfig;

// One live transcription: audio in, transcript lines out. sendAudio() never waits for the
// transcription: an engine slower than real time queues the audio and catches up.
class SpeechSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void sendAudio(const QByteArray &pcm) = 0; // 16-bit mono PCM at 16 kHz
    // The recording paused: the line in progress ends here.
    virtual void pause() { }
    // Transcribes everything received so far, then emits finished() (also after failed()).
    virtual void finish() = 0;
    // Audio received but not yet transcribed, in bytes (0 when the engine does not tell).
    virtual qint64 backlogBytes() const { return 0; }

Q_SIGNALS:
    void started();
    void transcript(const QString &text, const QString &speaker, qint64 startMs, qint64 endMs, bool interim);
    void failed(const QString &message);
    void finished();
};

// Speech-to-text engines plug in here; the meeting stream asks for one session per
// recording.
class SpeechToText {
public:
    virtual ~SpeechToText() = default;
    // The value of QUILLORY_STT_ENGINE that chose this engine.
    virtual QString engine() const { return QStringLiteral("custom"); }
    virtual bool isConfigured() const = 0;
    // Why sessions are refused, naming the settings that change it.
    virtual QString notConfiguredMessage() const = 0;
    // A short account of how the engine transcribes, for the status endpoint.
    virtual QString description() const { return {}; }
    // Null when the engine is not configured.
    virtual SpeechSession *startSession(const QString &language, QObject *parent) = 0;
};

// The engine that refuses every session with a clear message: QUILLORY_STT_ENGINE=none, an
// unknown engine name, or none configured in code.
class UnconfiguredSpeechToText : public SpeechToText {
public:
    explicit UnconfiguredSpeechToText(QString engine = QStringLiteral("none")) : m_engine(std::move(engine)) { }
    QString engine() const override { return m_engine; }
    bool isConfigured() const override { return false; }
    QString notConfiguredMessage() const override;
    SpeechSession *startSession(const QString &, QObject *) override { return nullptr; }

private:
    QString m_engine;
};

// The engine QUILLORY_STT_ENGINE chooses (PocketSphinx when nothing is set).
std::unique_ptr<SpeechToText> createSpeechToText(const BackendConfig &config);

} // namespace quillory::backend
