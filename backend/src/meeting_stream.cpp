#include "meeting_stream.h"

#include "api_error.h"
#include "http_message.h"
#include "live_notes_writer.h"
#include "logging.h"
#include "meeting_store.h"
#include "speech_to_text.h"

#include <QCoroSignal>

#include <QDir>
#include <QTcpSocket>
#include <QThreadPool>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <malloc.h>
#include <poll.h>

namespace quillory::backend {

QSet<QString> MeetingStream::s_streaming;
int MeetingStream::s_idleTimeoutMs = 60000;
MeetingStream::Limits MeetingStream::s_limits;

namespace {

bool isLive(const QString &status)
{
    return status == QLatin1String("recording") || status == QLatin1String("paused");
}

} // namespace

MeetingStream::MeetingStream(QWebSocket *socket, MeetingStore &meetings, SpeechToText &speech, LiveNotesWriter &notes,
                             const QString &audioFolder, std::function<void(Request &)> identify, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_meetings(meetings),
      m_speech(speech),
      m_notes(notes),
      m_audioFolder(audioFolder),
      m_identify(std::move(identify))
{
    m_socket->setParent(this);
    m_socket->setMaxAllowedIncomingMessageSize(1024 * 1024);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &MeetingStream::onText);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &MeetingStream::onBinary);
    connect(m_socket, &QWebSocket::disconnected, this, &MeetingStream::onDisconnected);
    m_notesTimer.setInterval(kNotesIntervalMs);
    connect(&m_notesTimer, &QTimer::timeout, this, [this] {
        if (m_linesSinceNotes > 0)
            refreshNotes();
    });
    m_idleTimer.setInterval(std::max(10, s_idleTimeoutMs / 6));
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_lastMessage.hasExpired(s_idleTimeoutMs))
            return;
        qCWarning(lcMeetings) << "no message from the recorder of meeting" << m_meetingId << "for"
                              << s_idleTimeoutMs / 1000 << "s; ending its stream";
        m_socket->abort();
    });
    m_flowTimer.setInterval(50);
    connect(&m_flowTimer, &QTimer::timeout, this, &MeetingStream::checkHeldBack);
    m_tokenTimer.setInterval(s_limits.tokenCheckMs);
    connect(&m_tokenTimer, &QTimer::timeout, this, &MeetingStream::checkToken);
}

MeetingStream::~MeetingStream()
{
    // The session's decoder thread ends with it; a meeting still processing at shutdown
    // keeps its audio file.
    const bool hadSession = m_session;
    delete m_session;
    if (m_audio.isOpen())
        m_audio.close();
    if (m_registered)
        unregister();
    // A decoder's model is tens of megabytes: what it freed goes back to the system, away
    // from the event loop.
    if (hadSession)
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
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
        const QNetworkRequest handshake = m_socket->request();
        for (const QByteArray &name : handshake.rawHeaderList())
            request.headers.insert(name.toLower(), handshake.rawHeader(name));
        try {
            if (m_identify)
                m_identify(request);
            const QString userId = request.userId();
            m_meetingId = match.captured(1);
            const QJsonObject meeting = m_meetings.get(userId, m_meetingId);
            m_status = meeting.value(QStringLiteral("status")).toString();
            m_language = meeting.value(QStringLiteral("language")).toString();
            m_keepAudio = meeting.value(QStringLiteral("keep_audio")).toBool();
            // Two recordings interleaved into one file (or one transcript) would spoil both.
            if (s_streaming.contains(m_meetingId))
                failure = QStringLiteral("This meeting is already being recorded on another connection.");
            else if (s_streaming.size() >= s_limits.maxStreams)
                failure = QStringLiteral("The backend is already recording %1 meetings at once, the most it takes. "
                                         "Try again when one of them has stopped.")
                              .arg(s_limits.maxStreams);
            else if (!m_meetings.claimStream(m_meetingId))
                failure = QStringLiteral("This meeting is already being recorded on another connection.");
            m_handshake = request;
        } catch (const ApiError &error) {
            failure = error.message();
        }
    }
    if (!failure.isEmpty()) {
        sendError(failure);
        m_done = true;
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, failure.left(120));
        return;
    }
    s_streaming.insert(m_meetingId);
    m_registered = true;
    m_lastMessage.start();
    m_idleTimer.start();
    m_tokenTimer.start();
    m_since.start();
    // What the connection may hold unread while the sender is held back.
    if (!m_transport)
        m_transport = m_socket->findChild<QAbstractSocket *>();
    if (m_transport) {
        // More than the largest message, so that a whole one always fits.
        m_transport->setReadBufferSize(2 * 1024 * 1024);
        m_flowTimer.start();
    }

    QDir().mkpath(m_audioFolder);
    m_audio.setFileName(audioPath(m_audioFolder, m_meetingId));
    if (m_audio.open(QIODevice::WriteOnly | QIODevice::Append))
        m_audioBytes = m_audio.size();
    else
        qCWarning(lcMeetings) << "cannot open the audio file of meeting" << m_meetingId;

    m_session = m_speech.startSession(m_language, nullptr);
    if (!m_session) {
        // The recording cannot be transcribed; say so once and keep whatever audio arrives.
        sendError(m_speech.notConfiguredMessage());
        return;
    }
    connect(m_session, &SpeechSession::started, this, [this] {
        if (!m_stopping && m_failure.isEmpty())
            setStatus(QStringLiteral("recording"));
    });
    connect(m_session, &SpeechSession::transcript, this, &MeetingStream::onTranscript);
    connect(m_session, &SpeechSession::failed, this, &MeetingStream::onSessionFailed);
    connect(m_session, &SpeechSession::finished, this, [this] { complete(); });
    m_notesTimer.start();
}

// Interim text is only sent on, under a fixed id. A final line is stored first so that the event
// can carry its stored id.
void MeetingStream::onTranscript(const QString &text, const QString &speaker, qint64 startMs, qint64 endMs,
                                 bool interim)
{
    QString segmentId = QStringLiteral("interim");
    if (!interim) {
        try {
            segmentId = m_meetings.appendSegment(m_meetingId, text, speaker, startMs, endMs)
                            .value(QStringLiteral("id"))
                            .toString();
        } catch (const ApiError &error) {
            qCWarning(lcMeetings) << "cannot store a transcript segment:" << error.message();
        }
        ++m_finalLines;
        // The count goes back to zero only when a refresh really begins. If the fifth line arrives
        // while notes are being written, the sixth tries again. After a stop, complete() writes
        // the notes instead.
        if (++m_linesSinceNotes >= kNotesEvery && !m_stopping)
            refreshNotes();
    }
    sendEvent({{QStringLiteral("type"), QStringLiteral("transcript")},
               {QStringLiteral("segment_id"), segmentId},
               {QStringLiteral("text"), text},
               {QStringLiteral("speaker"), speaker},
               {QStringLiteral("start_ms"), startMs},
               {QStringLiteral("end_ms"), endMs},
               {QStringLiteral("interim"), interim}});
}

void MeetingStream::onSessionFailed(const QString &message)
{
    if (!m_failure.isEmpty())
        return;
    // From here on a non-empty m_failure is the failure flag: no more audio goes to the session,
    // stop() does not wait for it, and complete() leaves the status failed.
    m_failure = message;
    qCWarning(lcMeetings) << "transcription of meeting" << m_meetingId << "failed";
    m_status = QStringLiteral("failed");
    try {
        m_meetings.setStatus(m_meetingId, m_status, message);
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot store the meeting status:" << error.message();
    }
    sendError(message);
    // A failure after stop: what was transcribed is saved and the meeting ends here.
    if (m_stopping)
        complete();
}

void MeetingStream::sendEvent(const QJsonObject &event)
{
    if (!m_socketGone && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void MeetingStream::sendError(const QString &message)
{
    sendEvent({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

// The member changes even if storing fails, because the stream's own decisions rest on it.
void MeetingStream::setStatus(const QString &status, const QString &errorMessage)
{
    m_status = status;
    try {
        m_meetings.setStatus(m_meetingId, status, errorMessage);
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot store the meeting status:" << error.message();
    }
    sendEvent({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("status"), status}});
}

void MeetingStream::onText(const QString &message)
{
    if (m_stopping)
        return;
    m_lastMessage.start();
    // Text that is not a JSON object yields an empty type and ends up in the last branch.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("keepalive")) {
        return;
    } else if (type == QLatin1String("pause")) {
        // Pause counts only while recording and resume only while paused, so a stray message
        // cannot revive a failed meeting.
        if (m_status == QLatin1String("recording")) {
            setStatus(QStringLiteral("paused"));
            if (m_session)
                m_session->pause();
        }
    } else if (type == QLatin1String("resume")) {
        if (m_status == QLatin1String("paused"))
            setStatus(QStringLiteral("recording"));
    } else if (type == QLatin1String("stop")) {
        stop(true);
    } else {
        qCInfo(lcMeetings) << "ignoring an unknown control message on meeting" << m_meetingId;
    }
}

void MeetingStream::onBinary(const QByteArray &data)
{
    if (m_stopping || data.isEmpty())
        return;
    m_lastMessage.start();
    if (m_audio.isOpen()) {
        if (m_audioBytes + data.size() > kMaxAudioBytes) {
            sendError(QStringLiteral("This recording has reached the longest length the backend keeps."));
            stop(true);
            return;
        }
        if (m_audio.write(data) == data.size()) {
            m_pendingBytes += data.size();
            m_audioBytes += data.size();
        } else
            qCWarning(lcMeetings) << "cannot write the audio of meeting" << m_meetingId;
        // Keep the meeting's byte count close to the file without a write per frame.
        if (m_pendingBytes >= 320000)
            flushAudio();
    }
    // Paused audio is kept but not transcribed.
    if (m_session && m_failure.isEmpty() && m_status != QLatin1String("paused"))
        m_session->sendAudio(data);
    m_receivedBytes += data.size();
    holdBackIfAhead();
}

bool MeetingStream::isAhead() const
{
    const double allowed = double(s_limits.burstBytes) + s_limits.maxSpeed * 32.0 * double(m_since.elapsed());
    const qint64 backlog = m_session ? m_session->backlogBytes() : 0;
    // Once the sender has finished, only what waits for the engine holds the rest back.
    return (!m_senderDone && double(m_receivedBytes) > allowed) || backlog > (m_heldBack ? s_limits.maxBacklogBytes / 2
                                                                        : s_limits.maxBacklogBytes);
}

void MeetingStream::holdBackIfAhead()
{
    if (m_heldBack || m_stopping || !isAhead())
        return;
    if (!m_transport) {
        // No connection to hold back: the recording ends, with what it sent.
        sendError(QStringLiteral("The audio arrives much faster than real time; the recording was stopped."));
        stop(true);
        return;
    }
    m_heldBack = true;
    qCInfo(lcMeetings) << "holding back the audio of meeting" << m_meetingId << "(ahead of real time)";
    // Unread, the bytes stay in the connection's buffer and then with the sender.
    m_transport->blockSignals(true);
}

void MeetingStream::checkHeldBack()
{
    if (!m_transport)
        return;
    if (!m_heldBack) {
        keepReading();
        return;
    }
    m_lastMessage.start(); // not silent: not read
    const bool gone = m_transport->state() != QAbstractSocket::ConnectedState || peerGone();
    if (!gone && !m_stopping && isAhead())
        return;
    m_heldBack = false;
    m_transport->blockSignals(false);
    if (gone) {
        // Its end may have been signalled while its signals were blocked.
        m_socket->abort();
        onDisconnected();
        return;
    }
    // What came while held back is read now.
    QPointer<QAbstractSocket> transport = m_transport;
    QTimer::singleShot(0, transport, [transport] {
        if (transport && transport->bytesAvailable() > 0)
            emit transport->readyRead();
    });
}

void MeetingStream::keepReading()
{
    // A connection whose buffer was once full stops reading from the system until its
    // buffer is asked for more than it holds, which the WebSocket never does: asking here
    // lets it read on (the bytes asked for stay in the buffer).
    const qint64 available = m_transport->bytesAvailable();
    if (m_transport->state() != QAbstractSocket::ConnectedState || available >= m_transport->readBufferSize())
        return;
    QByteArray probe(available + 1, Qt::Uninitialized);
    m_transport->peek(probe.data(), probe.size());
}

bool MeetingStream::peerGone()
{
    // A connection that is not read learns of its end only from the system: a peer that
    // reset it has left an error or a hang-up there, with data still unread. One that only
    // closed its side has sent all it will: the rest is read as fast as it is transcribed.
    const qintptr fd = m_transport ? m_transport->socketDescriptor() : -1;
    if (fd < 0)
        return true;
    pollfd watched{int(fd), POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0)
        return false;
    if (watched.revents & POLLRDHUP)
        m_senderDone = true;
    return (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

void MeetingStream::checkToken()
{
    if (m_stopping || !m_identify)
        return;
    Request request = m_handshake;
    try {
        m_identify(request);
        return;
    } catch (const ApiError &error) {
        if (error.status() != 401)
            return; // the check itself failed (the database, say): asked again next time
    }
    qCInfo(lcMeetings) << "the access token of the recording of meeting" << m_meetingId << "is no longer valid";
    m_tokenTimer.stop();
    sendError(QStringLiteral("The access token of this recording has been revoked; the recording has ended."));
    stop(false);
    if (!m_socketGone)
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("access token revoked"));
}

int MeetingStream::discardInterruptedAudio(MeetingStore &meetings, const QString &audioFolder)
{
    int removed = 0;
    for (const QString &id : meetings.interruptedWithoutKeptAudio()) {
        const QString path = audioPath(audioFolder, id);
        if (!QFile::exists(path) || !meetings.claimStream(id))
            continue; // nothing to delete, or another backend streams it right now
        if (QFile::remove(path))
            ++removed;
        else
            qCWarning(lcMeetings) << "cannot delete the audio of interrupted meeting" << id;
        meetings.releaseStream(id);
    }
    if (removed > 0)
        qCInfo(lcMeetings) << "deleted the audio of" << removed << "interrupted meeting(s) that did not keep it";
    return removed;
}

void MeetingStream::flushAudio()
{
    if (m_audio.isOpen())
        m_audio.flush();
    if (m_pendingBytes == 0)
        return;
    try {
        m_meetings.addAudioBytes(m_meetingId, m_pendingBytes);
        // Cleared only after the store accepted it; after an error the bytes stay pending and join
        // the next attempt.
        m_pendingBytes = 0;
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot count the audio of meeting" << m_meetingId << error.message();
    }
}

void MeetingStream::stop(bool clientAsked)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_clientAskedStop = clientAsked;
    m_notesTimer.stop();
    m_idleTimer.stop();
    m_tokenTimer.stop();
    flushAudio();
    if (m_audio.isOpen())
        m_audio.close();
    if (m_session && m_failure.isEmpty()) {
        // The rest of the audio is still being transcribed; "complete" follows when it is.
        if (isLive(m_status))
            setStatus(QStringLiteral("processing"));
        m_session->finish();
        return;
    }
    complete();
}

QCoro::Task<> MeetingStream::complete()
{
    if (m_done)
        co_return;
    // Set before the first wait, so that a second call from another signal returns at once.
    m_done = true;
    QPointer<MeetingStream> self(this);
    // A live refresh may still be writing; waiting for notesIdle keeps two writers from working on
    // the same meeting together.
    while (m_notesRunning) {
        co_await qCoro(this, &MeetingStream::notesIdle);
        if (!self)
            co_return;
    }
    // The last notes are written from the whole transcript.
    if (m_finalLines > 0 && m_notes.available()) {
        const bool alive = co_await writeNotes();
        if (!alive)
            co_return;
    }

    // Without a session, or after a failure, the audio may be the only full record, so it is not
    // deleted below.
    const bool transcribed = m_session && m_failure.isEmpty();
    // A stop, or a connection lost while recording, completes the meeting; a meeting that
    // never started recording keeps its status, and a failed one stays failed.
    if (m_failure.isEmpty() && (m_clientAskedStop || isLive(m_status) || m_status == QLatin1String("processing")))
        setStatus(QStringLiteral("completed"));
    else
        sendEvent({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("status"), m_status}});
    if (transcribed && !m_keepAudio && QFile::exists(m_audio.fileName())) {
        if (!QFile::remove(m_audio.fileName()))
            qCWarning(lcMeetings) << "cannot delete the transcribed audio of meeting" << m_meetingId;
    }
    sendEvent({{QStringLiteral("type"), QStringLiteral("complete")}});
    // Frees the meeting before the socket closes. With the socket still open, deletion waits for
    // onDisconnected(), which calls release() again.
    release();
    if (!m_socketGone)
        m_socket->close();
}

void MeetingStream::unregister()
{
    s_streaming.remove(m_meetingId);
    // Makes the release happen once, though both release() and the destructor can lead here.
    m_registered = false;
    try {
        m_meetings.releaseStream(m_meetingId);
    } catch (const ApiError &error) {
        qCWarning(lcMeetings) << "cannot release the stream of meeting" << m_meetingId << error.message();
    }
}

void MeetingStream::release()
{
    if (m_registered)
        unregister();
    if (m_socketGone)
        deleteLater();
}

QCoro::Task<bool> MeetingStream::writeNotes()
{
    m_notesRunning = true;
    QPointer<MeetingStream> self(this);
    LiveNotesWriter &writer = m_notes;
    const QString meetingId = m_meetingId;
    auto pending = writer.write(meetingId);
    const std::optional<QJsonObject> saved = co_await std::move(pending);
    if (!self)
        co_return false;
    m_notesRunning = false;
    if (saved)
        sendEvent({{QStringLiteral("type"), QStringLiteral("notes")}, {QStringLiteral("notes"), *saved}});
    else if (const QString why = writer.lastFailure(); !why.isEmpty())
        // The page says why no notes come, rather than looking like none were due yet.
        sendEvent({{QStringLiteral("type"), QStringLiteral("notes_failed")}, {QStringLiteral("message"), why}});
    co_return true;
}

QCoro::Task<> MeetingStream::refreshNotes()
{
    if (m_notesRunning || !m_notes.available())
        co_return;
    // Reset before the write, so lines arriving meanwhile count towards the next refresh: three of
    // them leave 3, which the timer picks up.
    m_linesSinceNotes = 0;
    const bool alive = co_await writeNotes();
    // Wakes a complete() that is waiting for this write to end.
    if (alive)
        emit notesIdle();
}

void MeetingStream::onDisconnected()
{
    if (m_socketGone)
        return;
    m_socketGone = true;
    if (m_done) {
        release();
        return;
    }
    // The client vanished: what was received is transcribed and kept.
    stop(false);
}

} // namespace quillory::backend
