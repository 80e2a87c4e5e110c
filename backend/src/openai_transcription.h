#pragma once

#include "speech_to_text.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPointer>

#include <deque>

namespace quillory::backend {

// Any server with the OpenAI-compatible POST {base}/audio/transcriptions (whisper.cpp's
// server, faster-whisper servers, vLLM, hosted services).
class OpenAiTranscription : public SpeechToText {
public:
    explicit OpenAiTranscription(const BackendConfig &config);

    QString engine() const override { return QStringLiteral("openai"); }
    bool isConfigured() const override;
    QString notConfiguredMessage() const override;
    QString description() const override;
    SpeechSession *startSession(const QString &language, QObject *parent) override;

    // 16-bit mono PCM at 16 kHz as a WAV file.
    static QByteArray wavFile(const QByteArray &pcm);

private:
    QString m_baseUrl;
    QString m_apiKey;
    QString m_model;
    int m_timeoutSeconds;
    QNetworkAccessManager m_network;
};

// Cuts the audio at pauses (an energy gate) into pieces of at most 30 s, sends each piece as
// a WAV file and emits the answers as final lines in the order of the audio, whatever the
// order the answers come back in. The first failing answer fails the session; the audio
// after it is no longer sent.
class OpenAiTranscriptionSession : public SpeechSession {
    Q_OBJECT
public:
    struct Settings {
        QString url; // .../audio/transcriptions
        QString apiKey;
        QString model;
        QString language; // empty: the server detects it
        int timeoutSeconds = 120;
    };

    static constexpr qint64 kSampleRate = 16000;
    static constexpr qint64 kMaxPieceSamples = 30 * kSampleRate;
    static constexpr qint64 kFrameSamples = kSampleRate * 30 / 1000; // the gate looks at 30 ms
    static constexpr qint64 kPauseSamples = kSampleRate * 600 / 1000; // a pause is 600 ms of quiet
    static constexpr int kSpeechLevel = 500; // RMS of 16-bit samples above which a frame is speech
    static constexpr int kMaxInFlight = 3;

    OpenAiTranscriptionSession(Settings settings, QNetworkAccessManager &network, QObject *parent);

    void sendAudio(const QByteArray &pcm) override;
    void pause() override;
    void finish() override;

private:
    struct Piece {
        int seq;
        qint64 startSample;
        qint64 endSample;
        QByteArray wav;
    };
    void cut(qint64 samples);
    void sendPieces();
    void onAnswer(int seq, const QString &text, const QString &error);
    void emitInOrder();
    void finishIfDone();

    Settings m_settings;
    QNetworkAccessManager &m_network;
    QByteArray m_piece; // audio since the last cut
    qint64 m_pieceStart = 0; // sample index of m_piece's first sample
    qint64 m_scanned = 0; // samples of m_piece the gate has looked at
    bool m_pieceHasSpeech = false;
    qint64 m_quietRun = 0; // samples of quiet at the end of what the gate looked at
    qint64 m_lastQuietEnd = -1; // end (in m_piece) of the last quiet frame after speech, for long pieces
    int m_nextSeq = 0;
    int m_nextEmit = 0;
    int m_inFlight = 0;
    std::deque<Piece> m_waiting;
    QMap<int, Piece> m_sent; // answers not yet emitted
    QMap<int, QString> m_answers;
    bool m_failed = false;
    bool m_finishing = false;
    bool m_finishedEmitted = false;
};

} // namespace quillory::backend
