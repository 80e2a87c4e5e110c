#pragma once

#include "http_message.h"

#include <QCoro/QCoroTask>

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class QAbstractSocket;
class QWebSocket;

namespace quillory::backend {

class MeetingStore;
class SpeechSession;
class SpeechToText;
class LiveNotesWriter;

// One live-recording WebSocket (/api/v1/meetings/{id}/stream?user_id=...): PCM frames in,
// "pause", "resume", "stop" and "keepalive" control messages in; "status", "transcript",
// "notes", "error" and "complete" events out.
//
// Every frame is appended to the meeting's audio file as it arrives and handed to the speech
// session, which queues it: receiving never waits for the transcription. After "stop" (or
// when the client vanishes) the meeting is "processing" until the session has transcribed
// everything; then the last notes are written, the meeting is "completed" (or "failed") and
// "complete" goes out. The audio file is deleted once transcribed unless the meeting keeps it.
class MeetingStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAudioBytes = qint64(1) << 30; // about 9 hours at 32 kB/s

    // Live notes are rewritten after every kNotesEvery final transcript lines, every
    // kNotesIntervalMs while new lines came in, and once at the end.
    static constexpr int kNotesEvery = 5;
    static constexpr int kNotesIntervalMs = 30000;
    // A client sends a keep-alive every 8 s; a connection silent for this long (60 s unless
    // changed) has vanished.
    static void setIdleTimeoutMs(int ms) { s_idleTimeoutMs = ms; }

    // What one recording may cost. Audio may come at most `maxSpeed` times faster than real
    // time after a first `burstBytes`, and at most `maxBacklogBytes` of it may wait for the
    // speech engine: a faster sender is held back (its connection is not read for a while,
    // so TCP slows it down), nothing it sends is lost. At most `maxStreams` recordings run
    // at once; one more is refused with a message saying so.
    struct Limits {
        int maxStreams = 8;
        double maxSpeed = 4.0;
        qint64 burstBytes = 60 * 32000;
        qint64 maxBacklogBytes = 30 * 32000;
        // How often a recording's access token is checked again (a revoked token ends it).
        int tokenCheckMs = 2000;
    };
    static void setLimits(const Limits &limits) { s_limits = limits; }
    static const Limits &limits() { return s_limits; }

    // Deletes the audio files of meetings a stopped or crashed backend left recording or
    // processing whose owners did not ask to keep their audio; their transcripts stay.
    // Run at start, before any stream. Returns how many files went.
    static int discardInterruptedAudio(MeetingStore &meetings, const QString &audioFolder);

    // `identify` names the user of the opening request from its token where the backend
    // requires tokens (HttpServer::identify).
    MeetingStream(QWebSocket *socket, MeetingStore &meetings, SpeechToText &speech, LiveNotesWriter &notes,
                  const QString &audioFolder, std::function<void(Request &)> identify, QObject *parent = nullptr);
    ~MeetingStream() override;

    // The TCP connection under the socket, read no more while the sender is held back.
    void setTransport(QAbstractSocket *transport) { m_transport = transport; }

    // Checks the path and owner and starts the session; on failure the socket is told why
    // and closed, and the stream deletes itself.
    void start();

    static QString audioPath(const QString &audioFolder, const QString &meetingId);

Q_SIGNALS:
    void notesIdle();

private:
    void onText(const QString &message);
    void onBinary(const QByteArray &data);
    void onDisconnected();
    void onTranscript(const QString &text, const QString &speaker, qint64 startMs, qint64 endMs, bool interim);
    void onSessionFailed(const QString &message);
    void sendEvent(const QJsonObject &event);
    void sendError(const QString &message);
    void setStatus(const QString &status, const QString &errorMessage = {});
    void flushAudio();
    void stop(bool clientAsked);
    QCoro::Task<> complete();
    QCoro::Task<> refreshNotes();
    // Writes the notes from the transcript so far and sends them; false when the stream went
    // away meanwhile.
    QCoro::Task<bool> writeNotes();
    void release();
    void unregister();
    // Stops reading the connection while the sender is ahead of its allowance, and reads
    // it again once it is not.
    void holdBackIfAhead();
    bool isAhead() const;
    bool peerGone();
    void checkHeldBack();
    void keepReading();
    void checkToken();

    QWebSocket *m_socket;
    MeetingStore &m_meetings;
    SpeechToText &m_speech;
    LiveNotesWriter &m_notes;
    QString m_audioFolder;
    std::function<void(Request &)> m_identify;
    QString m_meetingId;
    QString m_status;
    QString m_language;
    QString m_failure;
    bool m_keepAudio = false;
    QFile m_audio;
    qint64 m_pendingBytes = 0;
    QPointer<SpeechSession> m_session;
    int m_finalLines = 0;
    int m_linesSinceNotes = 0;
    bool m_notesRunning = false;
    QTimer m_notesTimer;
    QTimer m_idleTimer; // checks m_lastMessage now and then; restarting a timer per frame costs
    QElapsedTimer m_lastMessage;
    qint64 m_audioBytes = 0; // size of the audio file
    bool m_registered = false; // holds the meeting against a second stream
    bool m_stopping = false;
    bool m_clientAskedStop = false;
    bool m_done = false;
    bool m_socketGone = false;

    Request m_handshake; // the opening request, for checking its token again
    QPointer<QAbstractSocket> m_transport;
    QTimer m_flowTimer;
    QTimer m_tokenTimer;
    QElapsedTimer m_since; // since the stream started
    qint64 m_receivedBytes = 0; // audio received on this connection
    bool m_heldBack = false;
    bool m_senderDone = false; // the peer closed its side: no more is coming

    static QSet<QString> s_streaming;
    static int s_idleTimeoutMs;
    static Limits s_limits;
};

} // namespace quillory::backend
