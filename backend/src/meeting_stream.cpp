#include "meeting_stream.h"

#include "api_error.h"
#include "http_message.h"
#include "live_notes_writer.h"
#include "logging.h"
#include "meeting_store.h"
#include "speech_to_text.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>

namespace quillory::backend {

MeetingStream::MeetingStream(QWebSocket *socket, MeetingStore &meetings, SpeechToText &speech, LiveNotesWriter &notes,
                             const QString &audioFolder, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_meetings(meetings),
      m_speech(speech),
      m_notes(notes),
      m_audioFolder(audioFolder)
{
    m_socket->setParent(this);
    m_socket->setMaxAllowedIncomingMessageSize(1024 * 1024);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &MeetingStream::onText);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &MeetingStream::onBinary);
    connect(m_socket, &QWebSocket::disconnected, this, &MeetingStream::onDisconnected);
}

MeetingStream::~MeetingStream()
{
    if (m_audio.isOpen())
        m_audio.close();
}

QString MeetingStream::audioPath(const QString &audioFolder, const QString &meetingId)
{
    return audioFolder + QLatin1Char('/') + meetingId + QStringLiteral(".pcm");
}

void MeetingStream::start()
{
    static const QRegularExpression path(QStringLiteral("^/api/v1/meetings/([^/]+)/stream/?$"));
    const QUrl url = m_socket->requestUrl();
    const QRegularExpressionMatch match = path.match(url.path(QUrl::FullyDecoded));
    QString failure;
    if (!match.hasMatch()) {
        failure = QStringLiteral("There is no stream at %1.").arg(url.path());
    } else {
        Request request;
        request.query = Request::parseQuery(url.query(QUrl::FullyEncoded).toUtf8());
        try {
            const QString userId = request.userId();
            m_meetingId = match.captured(1);
            const QJsonObject meeting = m_meetings.get(userId, m_meetingId);
            m_status = meeting.value(QStringLiteral("status")).toString();
            m_language = meeting.value(QStringLiteral("language")).toString();
        } catch (const ApiError &error) {
            failure = error.message();
        }
    }
    if (!failure.isEmpty()) {
        sendError(failure);
        m_finished = true;
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, failure.left(120));
        return;
    }

    QDir().mkpath(m_audioFolder);
    m_audio.setFileName(audioPath(m_audioFolder, m_meetingId));
    if (!m_audio.open(QIODevice::WriteOnly | QIODevice::Append))
        qCWarning(lcMeetings) << "cannot open the audio file of meeting" << m_meetingId;

    m_session = m_speech.startSession(m_language, this);
    if (!m_session) {
        // The recording cannot be transcribed; say so once and keep whatever audio arrives.
        sendError(m_speech.notConfiguredMessage());
        return;
    }
    connect(m_session, &SpeechSession::started, this, [this] { setStatus(QStringLiteral("recording")); });
    connect(m_session, &SpeechSession::transcript, this,
            [this](const QString &text, const QString &speaker, qint64 startMs, qint64 endMs, bool interim) {
                QString segmentId = QStringLiteral("interim");
                if (!interim) {
                    try {
                        segmentId = m_meetings.appendSegment(m_meetingId, text, speaker, startMs, endMs)
                                        .value(QStringLiteral("id"))
                                        .toString();
                    } catch (const ApiError &error) {
                        qCWarning(lcMeetings) << "cannot store a transcript segment:" << error.message();
                    }
                    if (++m_finalLines % kNotesEvery == 0)
                        refreshNotes();
                }
                sendEvent({{QStringLiteral("type"), QStringLiteral("transcript")},
                           {QStringLiteral("segment_id"), segmentId},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("speaker"), speaker},
                           {QStringLiteral("start_ms"), startMs},
                           {QStringLiteral("end_ms"), endMs},
                           {QStringLiteral("interim"), interim}});
            });
    connect(m_session, &SpeechSession::failed, this, [this](const QString &message) {
        m_meetings.setStatus(m_meetingId, QStringLiteral("failed"), message);
        sendError(message);
    });
}

void MeetingStream::sendEvent(const QJsonObject &event)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void MeetingStream::sendError(const QString &message)
{
    sendEvent({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

void MeetingStream::setStatus(const QString &status)
{
    m_status = status;
    try {
        m_meetings.setStatus(m_meetingId, status);
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot store the meeting status:" << error.message();
    }
    sendEvent({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("status"), status}});
}

void MeetingStream::onText(const QString &message)
{
    if (m_finished)
        return;
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("keepalive")) {
        return;
    } else if (type == QLatin1String("pause")) {
        if (m_status == QLatin1String("recording"))
            setStatus(QStringLiteral("paused"));
    } else if (type == QLatin1String("resume")) {
        if (m_status == QLatin1String("paused"))
            setStatus(QStringLiteral("recording"));
    } else if (type == QLatin1String("stop")) {
        finish(true);
    } else {
        qCInfo(lcMeetings) << "ignoring an unknown control message on meeting" << m_meetingId;
    }
}

void MeetingStream::onBinary(const QByteArray &data)
{
    if (m_finished || data.isEmpty())
        return;
    if (m_audio.isOpen()) {
        if (m_audio.size() + data.size() > kMaxAudioBytes) {
            sendError(QStringLiteral("This recording has reached the longest length the backend keeps."));
            finish(true);
            return;
        }
        if (m_audio.write(data) == data.size())
            m_pendingBytes += data.size();
        // Keep the meeting's byte count close to the file without a write per frame.
        if (m_pendingBytes >= 320000) {
            m_audio.flush();
            m_meetings.addAudioBytes(m_meetingId, m_pendingBytes);
            m_pendingBytes = 0;
        }
    }
    if (m_session)
        m_session->sendAudio(data);
}

void MeetingStream::finish(bool notifyClient)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_audio.isOpen()) {
        m_audio.flush();
        m_audio.close();
    }
    try {
        if (m_pendingBytes > 0)
            m_meetings.addAudioBytes(m_meetingId, m_pendingBytes);
        m_pendingBytes = 0;
        // A stop, or a dropped connection while recording, completes the meeting; a meeting
        // that never started recording keeps its status.
        const bool wasLive = m_status == QLatin1String("recording") || m_status == QLatin1String("paused");
        if (notifyClient ? m_status != QLatin1String("failed") : wasLive) {
            m_status = QStringLiteral("completed");
            m_meetings.setStatus(m_meetingId, m_status);
        }
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot finish meeting" << m_meetingId << error.message();
    }
    if (m_session)
        m_session->finish();
    // The last notes are written from the whole transcript; this outlives the connection.
    if (m_finalLines > 0 && m_notes.available())
        m_notes.write(m_meetingId);
    if (notifyClient) {
        sendEvent({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("status"), m_status}});
        sendEvent({{QStringLiteral("type"), QStringLiteral("complete")}});
        m_socket->close();
    }
}

QCoro::Task<> MeetingStream::refreshNotes()
{
    if (m_notesRunning || !m_notes.available())
        co_return;
    m_notesRunning = true;
    QPointer<MeetingStream> self(this);
    LiveNotesWriter &writer = m_notes;
    const QString meetingId = m_meetingId;
    auto pending = writer.write(meetingId);
    const std::optional<QJsonObject> saved = co_await std::move(pending);
    if (!self)
        co_return;
    m_notesRunning = false;
    if (saved)
        sendEvent({{QStringLiteral("type"), QStringLiteral("notes")}, {QStringLiteral("notes"), *saved}});
}

void MeetingStream::onDisconnected()
{
    if (!m_meetingId.isEmpty())
        finish(false);
    deleteLater();
}

} // namespace quillory::backend
