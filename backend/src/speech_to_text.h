#pragma once

#include <QObject>
#include <QString>

namespace quillory::backend {

// One live transcription: audio in, transcript lines out.
class SpeechSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void sendAudio(const QByteArray &pcm) = 0; // 16-bit mono PCM at 16 kHz
    virtual void finish() = 0; // flush and end; emits finished()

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
    virtual bool isConfigured() const = 0;
    virtual QString notConfiguredMessage() const = 0;
    // Null when the engine is not configured.
    virtual SpeechSession *startSession(const QString &language, QObject *parent) = 0;
};

// The engine in use until one is configured: every session is refused with a clear message.
class UnconfiguredSpeechToText : public SpeechToText {
public:
    bool isConfigured() const override { return false; }
    QString notConfiguredMessage() const override;
    SpeechSession *startSession(const QString &, QObject *) override { return nullptr; }
};

} // namespace quillory::backend
