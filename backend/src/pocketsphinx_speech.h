#pragma once

#include "speech_to_text.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillory::backend {

// CMU PocketSphinx with the Debian model (pocketsphinx-en-us), in process. English only:
// a meeting in "auto" is transcribed as English.
class PocketSphinxSpeechToText : public SpeechToText {
public:
    // modelDir holds en-us/ (the acoustic model), en-us.lm.bin and cmudict-en-us.dict.
    explicit PocketSphinxSpeechToText(QString modelDir);

    QString engine() const override { return QStringLiteral("pocketsphinx"); }
    bool isConfigured() const override;
    QString notConfiguredMessage() const override;
    QString description() const override;
    SpeechSession *startSession(const QString &language, QObject *parent) override;

    // Whether the engine can transcribe a meeting in this language ("en", "en-GB", "auto").
    static bool speaks(const QString &language);

private:
    QString m_modelDir;
};

// One decoder on its own thread. Audio is queued as it arrives and decoded in order; an
// interim line goes out for every second of speech and a final line at each pause the
// decoder's voice activity detection finds. Times come from the count of samples decoded.
class PocketSphinxSession : public SpeechSession {
    Q_OBJECT
public:
    // A non-empty refusal makes the session fail at once (and still finish when asked).
    PocketSphinxSession(const QString &modelDir, const QString &refusal, QObject *parent);
    ~PocketSphinxSession() override;

    void sendAudio(const QByteArray &pcm) override;
    void pause() override;
    void finish() override;

    // Audio waiting for the decoder, in bytes (for the backlog warning and the benchmark).
    qint64 queuedBytes() const;
    qint64 backlogBytes() const override { return queuedBytes(); }

private:
    enum class Kind { audio, pause, finish };
    struct Item {
        Kind kind;
        QByteArray pcm;
    };
    void run(QString modelDir, QString refusal);
    bool take(Item &item);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_abort = false;
    bool m_finishing = false;
    bool m_warnedBacklog = false;
    std::thread m_thread;
};

} // namespace quillory::backend
