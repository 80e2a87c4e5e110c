#pragma once

#include <QCoro/QCoroTask>

#include <QFile>
#include <QObject>
#include <QPointer>

class QWebSocket;

namespace quillory::backend {

class MeetingStore;
class SpeechSession;
class SpeechToText;
class LiveNotesWriter;

// One live-recording WebSocket (/api/v1/meetings/{id}/stream?user_id=...): PCM frames in,
// "pause", "resume", "stop" and "keepalive" control messages in; "status", "transcript",
// "notes", "error" and "complete" events out. The audio is appended to the meeting's file.
class MeetingStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAudioBytes = qint64(1) << 30; // about 9 hours at 32 kB/s

    // Live notes are rewritten after every kNotesEvery final transcript lines and once at stop.
    static constexpr int kNotesEvery = 5;

    MeetingStream(QWebSocket *socket, MeetingStore &meetings, SpeechToText &speech, LiveNotesWriter &notes,
                  const QString &audioFolder, QObject *parent = nullptr);
    ~MeetingStream() override;

    // Checks the path and owner and starts the session; on failure the socket is told why
    // and closed, and the stream deletes itself.
    void start();

    static QString audioPath(const QString &audioFolder, const QString &meetingId);

private:
    void onText(const QString &message);
    void onBinary(const QByteArray &data);
    void onDisconnected();
    void sendEvent(const QJsonObject &event);
    void sendError(const QString &message);
    void setStatus(const QString &status);
    void finish(bool notifyClient);
    QCoro::Task<> refreshNotes();

    QWebSocket *m_socket;
    MeetingStore &m_meetings;
    SpeechToText &m_speech;
    LiveNotesWriter &m_notes;
    int m_finalLines = 0;
    bool m_notesRunning = false;
    QString m_audioFolder;
    QString m_meetingId;
    QString m_status;
    QString m_language;
    QFile m_audio;
    qint64 m_pendingBytes = 0;
    QPointer<SpeechSession> m_session;
    bool m_finished = false;
};

} // namespace quillory::backend
