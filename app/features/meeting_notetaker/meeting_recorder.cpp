/*
 * Drives a meeting from its creation through live transcription to the reopened result, and edits
 * saved meetings through the backend's HTTP interface. Starting creates the meeting, opens a
 * WebSocket, waits until the backend reports "recording" and then starts the capture, whose chunks
 * go to the socket and, if wanted, to a local WAV file. Socket events update the published state
 * and complete two one-shot signals, m_ready and m_done, on which start and stop wait. The
 * operations are coroutines, so after an await they check _gone(self) before touching members
 * again.
 */
#include "features/meeting_notetaker/meeting_recorder.h"

#include "core/api/api_exception.h"
#include "core/api/api_provider.h"
#include "core/api/backend_token.h"
#include "core/api/http_text.h"
#include "core/api/json_fields.h"
#include "core/core_providers.h"
#include "core/spawn.h"
#include "features/meeting_notetaker/meeting_providers.h"
#include "features/meeting_notetaker/meetings_log.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

namespace quillory {

using namespace std::chrono_literals;

namespace {

// Part of every request path built here, including the stream's, which gets it through
// meetingPath.
const QString localUser = QStringLiteral("user_id=local");

// A meeting's resource path, its identifier escaped so that it cannot change the path.
QString meetingPath(const QString &id, const QString &below = {})
{
    return QStringLiteral("/api/v1/meetings/") + http::pathSegment(id) + below + u'?' + localUser;
}

// A query component: unreserved characters as they are, a blank as "+", the rest escaped.
QString queryComponent(const QString &text)
{
    // Replacing after the encoding is unambiguous, because a typed "+" or "%" is already escaped:
    // "a b+c" becomes "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

// Accepts a bare array or an object with the array under "meetings". Any other answer, or none,
// gives an empty list rather than an error.
QList<MeetingSummary> meetingListOf(const std::optional<QJsonValue> &answer)
{
    QJsonValue list;
    if (answer && answer->isArray())
        list = *answer;
    else if (answer && answer->isObject())
        list = answer->toObject().value(QLatin1String("meetings"));
    QList<MeetingSummary> meetings;
    for (const QJsonObject &item : json::objectList(list))
        meetings.append(MeetingSummary::fromJson(item));
    return meetings;
}

// The backend answered, but not with what the operation needs.
class UnexpectedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Microseconds since the first call, not a time of day. Only differences between two readings mean
// anything, and changes to the system clock do not disturb them.
std::chrono::microseconds monotonicNow()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::microseconds(timer.nsecsElapsed() / 1000);
}

// The arguments are taken by value so that they live in the coroutine's frame; the shared pointer
// keeps the client alive until the answer is there.
QCoro::Task<std::optional<QJsonValue>> call(std::shared_ptr<QuilloryApi> api, QString path, ApiRequest request = {})
{
    co_return co_await api->meetingsApi(std::move(path), std::move(request));
}

ApiRequest withBody(const char *method, JsonBody body)
{
    return ApiRequest{QString::fromLatin1(method), std::move(body), std::nullopt};
}

} // namespace

MeetingRecorder::MeetingRecorder(ServiceRegistry &registry, QObject *parent)
    : StateHolder<MeetingRecorderState>(MeetingRecorderState{}, parent), m_registry(registry), m_clock(monotonicNow)
{
    // Both timers are only connected here. startRecording starts them once the capture runs, and
    // stopRecording and dispose stop them.
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { _spawn(refreshClock(), "clock"); });
    connect(&m_keepaliveTimer, &QTimer::timeout, this, [this] { _sendControl("keepalive"); });
    // The first list is read from the event loop, after construction has finished. dispose may run
    // before that, hence the check.
    QTimer::singleShot(0, this, [this] {
        if (!m_disposed)
            _spawn(refreshMeetings(), "meeting list");
    });
}

MeetingRecorder::~MeetingRecorder()
{
    if (!m_disposed)
        dispose();
}

std::shared_ptr<QuilloryApi> MeetingRecorder::_api()
{
    return m_registry.readShared(apiClientProvider);
}

std::shared_ptr<AudioCapture> MeetingRecorder::_capture()
{
    return m_registry.readShared(audioCaptureProvider);
}

void MeetingRecorder::_update(MeetingRecorderState::Changes changes)
{
    // The change is merged into the state of this moment. An operation that resumes after an await
    // therefore overwrites just the fields it names, not what socket events changed meanwhile.
    setState(state().copyWith(std::move(changes)));
}

void MeetingRecorder::_spawn(QCoro::Task<> task, const char *what)
{
    spawnDetached(this, std::move(task), QStringLiteral("Meetings: ") + QString::fromLatin1(what));
}

QString MeetingRecorder::failureText(const std::exception &error)
{
    // The specific types are tested before the general text, since all of them arrive as
    // std::exception.
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->toString();
    if (dynamic_cast<const AudioCaptureStateError *>(&error))
        return QStringLiteral("Bad state: ") + QString::fromUtf8(error.what());
    return QString::fromUtf8(error.what());
}

// ---- Saved meetings -----------------------------------------------------------------------

QCoro::Task<> MeetingRecorder::refreshMeetings(QString query)
{
    // A QPointer becomes null when the object is destroyed, so the code after an await can tell
    // without touching a dead `this`.
    QPointer self = this;
    QString path = QStringLiteral("/api/v1/meetings?") + localUser;
    if (!query.isEmpty())
        path += QStringLiteral("&q=") + queryComponent(query);
    try {
        const std::optional<QJsonValue> answer = co_await call(_api(), path);
        if (_gone(self))
            co_return;
        _update({.meetings = meetingListOf(answer)});
    } catch (const std::exception &e) {
        // On failure the previous list stays in view and only the message changes.
        if (!_gone(self))
            _update({.message = failureText(e)});
    }
}

void MeetingRecorder::showSetup()
{
    // Leaving the live page would hide a running recording, so nothing happens until it is
    // stopped.
    if (state().recording)
        return;
    _update({.page = QStringLiteral("setup"), .message = QString()});
    _spawn(refreshMeetings(), "meeting list");
}

QCoro::Task<> MeetingRecorder::openMeeting(QString id)
{
    // Reads the meeting, transcript, notes and outputs one after another and publishes them in a
    // single update, so the page never shows parts of two meetings. If any request fails, the
    // earlier content stays and only the message and `busy` change.
    QPointer self = this;
    _update({.message = QString(), .busy = true});
    try {
        const QString meetingUrl = meetingPath(id);
        const QString transcriptUrl = meetingPath(id, QStringLiteral("/transcript"));
        const QString notesUrl = meetingPath(id, QStringLiteral("/notes"));
        const QString outputsUrl = meetingPath(id, QStringLiteral("/outputs"));
        const std::optional<QJsonValue> meetingAnswer = co_await call(_api(), meetingUrl);
        if (_gone(self))
            co_return;
        const std::optional<QJsonValue> transcriptAnswer = co_await call(_api(), transcriptUrl);
        if (_gone(self))
            co_return;
        const std::optional<QJsonValue> notesAnswer = co_await call(_api(), notesUrl);
        if (_gone(self))
            co_return;
        const std::optional<QJsonValue> outputsAnswer = co_await call(_api(), outputsUrl);
        if (_gone(self))
            co_return;

        // Only the meeting itself is indispensable. The other three answers may be absent or of
        // another type and then count as empty.
        if (!meetingAnswer || !meetingAnswer->isObject())
            throw UnexpectedAnswer("The backend did not send the meeting " + id.toStdString() + ".");
        const MeetingSummary meeting = MeetingSummary::fromJson(meetingAnswer->toObject());
        QList<TranscriptLine> lines;
        for (const QJsonObject &item : json::objectList(transcriptAnswer.value_or(QJsonValue())))
            lines.append(TranscriptLine::fromJson(item));
        LiveNotes notes;
        // The answer is an array of versions, of which the last one is shown. With an empty array
        // the notes keep their defaults and an empty identifier, which makes patchNotes do
        // nothing.
        if (notesAnswer && notesAnswer->isArray()) {
            const QJsonArray versions = notesAnswer->toArray();
            if (!versions.isEmpty() && versions.last().isObject())
                notes = LiveNotes::fromJson(versions.last().toObject());
        }
        QList<MeetingOutput> outputs;
        for (const QJsonObject &item : json::objectList(outputsAnswer.value_or(QJsonValue())))
            outputs.append(MeetingOutput::fromJson(item));
        _update({.page = QStringLiteral("workspace"),
                 .meeting = meeting,
                 .lines = std::move(lines),
                 .notes = std::move(notes),
                 .outputs = std::move(outputs),
                 .status = meeting.status,
                 .busy = false,
                 .tab = QStringLiteral("Transcript")});
    } catch (const std::exception &e) {
        if (!_gone(self))
            _update({.message = failureText(e), .busy = false});
    }
}

QCoro::Task<> MeetingRecorder::deleteMeeting(QString id)
{
    // A failed DELETE is not caught here and reaches the awaiting caller. A failed list refresh is
    // turned into a message by refreshMeetings, so the open meeting is still cleared below.
    QPointer self = this;
    const QString path = meetingPath(id);
    const ApiRequest remove{QStringLiteral("DELETE")};
    co_await call(_api(), path, remove);
    if (_gone(self))
        co_return;
    co_await refreshMeetings();
    if (_gone(self))
        co_return;
    // Compared after the awaits, because another meeting may have been opened meanwhile; that one
    // must stay.
    if (state().meeting && state().meeting->id == id)
        _update({.page = QStringLiteral("setup"), .lines = QList<TranscriptLine>(), .clearMeeting = true});
}

QCoro::Task<> MeetingRecorder::patchMeeting(MeetingPatch patch)
{
    if (!state().meeting)
        co_return;
    QPointer self = this;
    // The identifier is copied before the await, since state().meeting may have changed by the
    // time the answer comes.
    const QString id = state().meeting->id;
    JsonBody body;
    // Only given fields are sent, so a field left out is not overwritten with an empty text.
    if (patch.title)
        body.add(QStringLiteral("title"), *patch.title);
    if (patch.participants)
        body.add(QStringLiteral("participants"), *patch.participants);
    const QString path = meetingPath(id);
    const ApiRequest request = withBody("PATCH", std::move(body));
    co_await call(_api(), path, request);
    // The meeting is read again instead of being changed locally, so the state shows what the
    // backend stored. This also returns to the Transcript tab. The other patch methods end the
    // same way.
    if (!_gone(self))
        co_await openMeeting(id);
}

QCoro::Task<> MeetingRecorder::patchSegment(QString segment, std::optional<QString> speakerLabel,
                                            std::optional<QString> text)
{
    if (!state().meeting)
        co_return;
    QPointer self = this;
    const QString id = state().meeting->id;
    JsonBody body;
    if (text)
        body.add(QStringLiteral("text"), *text);
    if (speakerLabel)
        body.add(QStringLiteral("speaker_label"), *speakerLabel);
    // The segment identifier becomes part of the path and is escaped like the meeting's.
    const QString path = meetingPath(id, QStringLiteral("/transcript/") + http::pathSegment(segment));
    const ApiRequest request = withBody("PATCH", std::move(body));
    co_await call(_api(), path, request);
    if (!_gone(self))
        co_await openMeeting(id);
}

QCoro::Task<> MeetingRecorder::patchNotes(QJsonObject content, std::optional<bool> provisional)
{
    // Notes that exist only live have no identifier and so no resource to patch.
    if (!state().meeting || state().notes.id.isEmpty())
        co_return;
    QPointer self = this;
    const QString id = state().meeting->id;
    JsonBody body;
    body.add(QStringLiteral("content"), QJsonValue(content));
    // Without a value the member is left out of the body altogether, which differs from sending
    // false.
    if (provisional)
        body.add(QStringLiteral("provisional"), *provisional);
    const QString path = meetingPath(id, QStringLiteral("/notes/") + http::pathSegment(state().notes.id));
    const ApiRequest request = withBody("PATCH", std::move(body));
    co_await call(_api(), path, request);
    if (!_gone(self))
        co_await openMeeting(id);
}

QCoro::Task<> MeetingRecorder::patchOutput(QString output, QString content)
{
    if (!state().meeting)
        co_return;
    QPointer self = this;
    const QString id = state().meeting->id;
    const QString path = meetingPath(id, QStringLiteral("/outputs/") + http::pathSegment(output));
    JsonBody body;
    body.add(QStringLiteral("content"), content);
    const ApiRequest request = withBody("PATCH", std::move(body));
    co_await call(_api(), path, request);
    if (!_gone(self))
        co_await openMeeting(id);
}

void MeetingRecorder::selectTab(QString tab)
{
    _update({.tab = std::move(tab)});
}

QCoro::Task<> MeetingRecorder::generate(QString appId)
{
    if (!state().meeting)
        co_return;
    QPointer self = this;
    const QString id = state().meeting->id;
    _update({.message = QString(), .busy = true});
    try {
        const QString path = meetingPath(id, QStringLiteral("/generate"));
        JsonBody body;
        body.add(QStringLiteral("app_id"), appId);
        const ApiRequest request = withBody("POST", std::move(body));
        // The answer is not used: openMeeting fetches the outputs, including the new one, and also
        // ends `busy`. The failure path below returns before that and has to clear `busy` itself.
        co_await call(_api(), path, request);
    } catch (const std::exception &e) {
        if (!_gone(self))
            _update({.message = failureText(e), .busy = false});
        co_return;
    }
    if (!_gone(self))
        co_await openMeeting(id);
}

QCoro::Task<std::optional<QJsonObject>> MeetingRecorder::exportMeeting(QString format, QString kind)
{
    // Changes no state. A failed request reaches the caller as an exception, while nullopt means
    // that no meeting is open or the answer was not an object.
    if (!state().meeting)
        co_return std::nullopt;
    const QString path = meetingPath(state().meeting->id, QStringLiteral("/export"));
    JsonBody body;
    body.add(QStringLiteral("kind"), kind);
    body.add(QStringLiteral("format"), format);
    const ApiRequest request = withBody("POST", std::move(body));
    const std::optional<QJsonValue> answer = co_await call(_api(), path, request);
    if (answer && answer->isObject())
        co_return answer->toObject();
    co_return std::nullopt;
}

// ---- Recording ----------------------------------------------------------------------------

std::optional<QDateTime> MeetingRecorder::parseWhen(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A date and time is tried first, then a bare date, which means the start of that day in local
    // time.
    const auto parse = [](const QString &candidate) -> std::optional<QDateTime> {
        const QDateTime when = QDateTime::fromString(candidate, Qt::ISODateWithMs);
        if (when.isValid())
            return when;
        const QDate day = QDate::fromString(candidate, Qt::ISODate);
        if (day.isValid())
            return day.startOfDay();
        return std::nullopt;
    };
    if (auto when = parse(trimmed))
        return when;
    // Second attempt for a time typed after a blank: "2025-03-04 09:30" is tried again as
    // "2025-03-04T09:30". Only the first blank is replaced.
    const qsizetype blank = trimmed.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    QString withT = trimmed;
    withT[blank] = u'T';
    return parse(withT);
}

QString MeetingRecorder::socketUrl(const QString &baseUrl, const QString &meetingId)
{
    QString url = baseUrl;
    if (const qsizetype at = url.indexOf(QLatin1String("https://")); at >= 0)
        url.replace(at, 8, QStringLiteral("wss://"));
    if (const qsizetype at = url.indexOf(QLatin1String("http://")); at >= 0)
        url.replace(at, 7, QStringLiteral("ws://"));
    return url + meetingPath(meetingId, QStringLiteral("/stream"));
}

JsonBody MeetingRecorder::creationBody(const RecordingRequest &r)
{
    const QString title = r.title.trimmed();
    JsonBody body;
    body.add(QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Untitled meeting") : title);
    body.add(QStringLiteral("participants"), r.participants.trimmed());
    body.add(QStringLiteral("agenda"), r.agenda.trimmed());
    body.add(QStringLiteral("language"), r.language);
    body.add(QStringLiteral("audio_source"), r.audioSource);
    // Constant because startRecording turns a request without consent away before it builds this
    // body.
    body.add(QStringLiteral("consent_acknowledged"), true);
    body.add(QStringLiteral("keep_audio"), r.keepAudio);
    // Text that cannot be read as a time leaves the member out and does not stop the recording. A
    // readable time is sent in UTC.
    if (const auto when = parseWhen(r.scheduledTime))
        body.add(QStringLiteral("scheduled_for"), when->toUTC().toString(Qt::ISODateWithMs));
    return body;
}

QCoro::Task<> MeetingRecorder::startRecording(RecordingRequest request)
{
    // Checked before anything else, so without consent no meeting is created and no audio is
    // captured.
    if (!request.consent) {
        _update({.message = QString::fromLatin1(consentMessage)});
        co_return;
    }
    QPointer self = this;
    _update({.message = QString(), .busy = true});
    try {
        const QString path = QStringLiteral("/api/v1/meetings?") + localUser;
        const ApiRequest create = withBody("POST", creationBody(request));
        const std::optional<QJsonValue> created = co_await call(_api(), path, create);
        if (_gone(self))
            co_return;
        if (!created || !created->isObject())
            throw UnexpectedAnswer("The backend did not send the new meeting.");
        const MeetingSummary meeting = MeetingSummary::fromJson(created->toObject());
        const QString url = socketUrl(m_registry.read(appConfigProvider).baseUrl, meeting.id);

        // Fresh signals must exist before the socket opens, because the backend's first status may
        // arrive while _openSocket is still waiting. Signals kept from an earlier session would
        // already be completed.
        m_ready.emplace();
        m_done.emplace();
        // stopRecording leaves this set, so it has to be cleared here or the new recording could
        // not be stopped.
        m_stopping = false;
        co_await _openSocket(url);
        if (_gone(self))
            co_return;

        // Copies of a OneShot share one outcome, so this local copy can be waited on whatever
        // happens to the member.
        const OneShot<QString> ready = *m_ready;
        const std::optional<QString> outcome = co_await ready.wait(m_timing.readyLimit);
        if (_gone(self))
            co_return;
        // Three results are possible: "ok" from _succeedReady, a reason from _failReady, or no
        // value when readyLimit passed.
        const QString result = outcome.value_or(QString::fromLatin1(notReadyMessage));
        if (result != u"ok") {
            co_await _closeSocket();
            // The backend has already created the meeting, so it is kept in the state although no
            // recording runs.
            if (!_gone(self))
                _update({.meeting = meeting, .message = result, .recording = false, .busy = false});
            co_return;
        }

        // Set before listening starts, so that _forward finds it for the first chunk. No file
        // appears on disk until audio arrives.
        m_localCopy = request.keepAudio ? std::make_unique<LocalWavFile>(localWavPath(meeting.id)) : nullptr;
        auto capture = _capture();
        // Listen first: nothing the capture produces after it starts is missed.
        _cancelPcm();
        m_pcm = capture->pcm().listen([this](const PcmChunk &chunk) { _forward(chunk); });
        co_await capture->start(request.inputDeviceId, request.outputDeviceId, request.audioSource);
        if (_gone(self))
            co_return;

        // The clock starts after the capture does, so the time spent connecting does not count as
        // recording time.
        m_startedAt = m_clock();
        m_pausedTotal = 0us;
        m_pausedAt.reset();
        m_clockTimer.start(m_timing.clockPeriod);
        m_keepaliveTimer.start(m_timing.keepalivePeriod);
        _update({.page = QStringLiteral("live"),
                 .meeting = meeting,
                 .lines = QList<TranscriptLine>(),
                 .notes = LiveNotes(),
                 .notesError = QString(),
                 .status = QStringLiteral("recording"),
                 .elapsed = 0us,
                 .message = QString::fromLatin1(recordingMessage),
                 .recording = true,
                 .paused = false,
                 .busy = false});
    } catch (const std::exception &e) {
        if (_gone(self))
            co_return;
        // The subscription ends first, so that no chunk arrives for a socket or file that is going
        // away. The socket is dropped rather than closed with a wait, because C++ forbids co_await
        // inside a catch block.
        _cancelPcm();
        _dropSocket();
        m_localCopy.reset();
        _update({.message = failureText(e), .busy = false});
    }
}

QCoro::Task<> MeetingRecorder::_openSocket(QString url)
{
    // At most one connection belongs to the recorder; one left from before is dropped.
    _dropSocket();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    // Listening before the connection opens: the backend may speak at once.
    connect(socket, &QWebSocket::textMessageReceived, this, &MeetingRecorder::onSocket);
    // The lasting error and close handlers are attached only once the connection is open. A failed
    // opening is thus reported through the exception below and not also as the end of a session.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        // From here on, an error or the end of the connection ends the session.
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, socket](QAbstractSocket::SocketError) { _onSocketError(socket->errorString()); });
        connect(socket, &QWebSocket::disconnected, this, &MeetingRecorder::_onSocketClosed);
    });

    // An empty text means open, any other text is the reason for the failure, and no value at all
    // means connectLimit passed.
    OneShot<QString> opened;
    // Connections for the opening only; they end with this frame.
    QObject opening;
    connect(socket, &QWebSocket::connected, &opening, [opened] { opened.complete(QString()); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &opening,
            [opened, socket](QAbstractSocket::SocketError) { opened.complete(socket->errorString()); });
    connect(socket, &QWebSocket::disconnected, &opening,
            [opened] { opened.complete(QString::fromLatin1(connectionClosedMessage)); });
    // _dropSocket disconnects only the handlers bound to `this`. These ones stay, so a socket
    // dropped in the meantime ends the wait at once instead of at the limit.
    connect(socket, &QObject::destroyed, &opening,
            [opened] { opened.complete(QString::fromLatin1(connectionClosedMessage)); });
    // The access token of a shared backend goes with the upgrade, as with every request.
    QNetworkRequest request{QUrl(url)};
    m_registry.read(backendTokenProvider).authorize(request);
    // Opened last, when all handlers are connected.
    socket->open(request);
    QPointer self = this;
    const std::optional<QString> failure = co_await opened.wait(m_timing.connectLimit);
    if (_gone(self))
        co_return;
    if (!failure)
        throw std::runtime_error("The transcription connection did not open in time.");
    if (!failure->isEmpty())
        throw std::runtime_error("The transcription connection could not be opened: " + failure->toStdString());
}

QCoro::Task<> MeetingRecorder::_closeSocket()
{
    // A QPointer, because the socket may be deleted during the wait below.
    QPointer<QWebSocket> socket = m_socket;
    if (!socket)
        co_return;
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        OneShot<bool> closed;
        QObject closing;
        connect(socket, &QWebSocket::disconnected, &closing, [closed] { closed.complete(true); });
        connect(socket, &QObject::destroyed, &closing, [closed] { closed.complete(true); });
        // Starts the closing handshake. The handlers on `this` stay connected, so events arriving
        // before the end are still processed. After closeLimit the connection is cut by
        // _dropSocket.
        socket->close();
        co_await closed.wait(m_timing.closeLimit);
    }
    // The wait may have let a new connection take over m_socket, and that one must not be dropped.
    if (socket && socket == m_socket)
        _dropSocket();
}

void MeetingRecorder::_dropSocket()
{
    // The member is cleared and the handlers are cut before abort, which can emit signals
    // immediately; otherwise a deliberate drop would be taken for a lost connection. deleteLater
    // is needed because this may run inside one of the socket's own signals.
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void MeetingRecorder::_cancelPcm()
{
    // A failure is only logged, so the cleanup steps that follow in the callers still run.
    try {
        m_pcm.cancel();
    } catch (const std::exception &e) {
        qCWarning(meetingsLog, "the audio subscription did not end: %s", e.what());
    }
}

void MeetingRecorder::_succeedReady()
{
    // startRecording compares with exactly this text, and any other text counts as a failure.
    if (m_ready)
        m_ready->complete(QStringLiteral("ok"));
}

void MeetingRecorder::_failReady(const QString &reason)
{
    if (m_ready)
        m_ready->complete(reason);
}

void MeetingRecorder::_markSessionDone()
{
    if (m_done)
        m_done->complete(true);
}

void MeetingRecorder::onSocket(const QString &message)
{
    // Text that is not a JSON object is ignored, as is an unknown "type" below.
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject event = document.object();
    const QString type = json::text(event.value(QLatin1String("type")));
    if (type == u"transcript") {
        // Every interim line is removed and the new one appended, which keeps at most one, at the
        // end. Final "A" and interim "hel" followed by interim "hello" become "A", "hello"; a
        // final "hello there" then replaces that interim.
        QList<TranscriptLine> lines;
        for (const TranscriptLine &line : state().lines) {
            if (!line.interim)
                lines.append(line);
        }
        lines.append(TranscriptLine::fromLiveEvent(event));
        _update({.lines = std::move(lines)});
    } else if (type == u"notes") {
        const QJsonValue notes = event.value(QLatin1String("notes"));
        // Notes that arrive end an earlier failure notice. In the opposite case, "notes_failed",
        // the last good notes stay.
        if (notes.isObject())
            _update({.notes = LiveNotes::fromJson(notes.toObject()), .notesError = QString()});
    } else if (type == u"notes_failed") {
        _update({.notesError = json::text(event.value(QLatin1String("message")),
                                          QStringLiteral("the backend did not say why"))});
    } else if (type == u"status") {
        // An event without a status keeps the present one. "recording" releases the waiting
        // startRecording, while "completed" and "failed" release stopRecording.
        const QString status = json::text(event.value(QLatin1String("status")), state().status);
        if (status == u"recording")
            _succeedReady();
        if (status == u"completed" || status == u"failed")
            _markSessionDone();
        _update({.status = status});
    } else if (type == u"error") {
        const QString text =
            json::text(event.value(QLatin1String("message")), QString::fromLatin1(recordingFailedMessage));
        // Releases startRecording if it still waits for readiness, so the user sees the backend's
        // reason and not a timeout.
        _failReady(text);
        _markSessionDone();
        // A running capture goes on, with Stop, until the user stops it.
        _update({.message = text});
    } else if (type == u"complete") {
        _markSessionDone();
    }
}

void MeetingRecorder::_onSocketClosed()
{
    // Both signals are completed so that neither start nor stop waits for a connection that is
    // gone.
    _failReady(QString::fromLatin1(connectionClosedMessage));
    _markSessionDone();
    // A close that belongs to stopping is expected and gets no notice, and neither does one before
    // the recording has begun.
    if (!m_disposed && state().recording && !m_stopping)
        _update({.message = QString::fromLatin1(transcriptionPausedMessage)});
}

void MeetingRecorder::_onSocketError(const QString &error)
{
    _failReady(error);
    _markSessionDone();
    // The microphone may still be captured: the recording (and its Stop, and the local copy)
    // goes on until the user stops it.
    if (!m_disposed)
        _update({.message = error});
}

void MeetingRecorder::_sendControl(const char *type)
{
    // A connection that has ended drops the message; that is no failure of the caller.
    if (m_socket)
        m_socket->sendTextMessage(QStringLiteral("{\"type\":\"%1\"}").arg(QLatin1String(type)));
}

void MeetingRecorder::_forward(const PcmChunk &chunk)
{
    // A connection that ended by itself leaves m_socket set until _dropSocket, so chunks still
    // reach the local copy after the backend has gone.
    if (chunk.empty() || !m_socket)
        return;
    // The chunk goes out as it came, one binary message, without a copy of ours.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(chunk.data()), static_cast<qsizetype>(chunk.size()));
    // `bytes` only points into the chunk and must not be kept beyond this call.
    m_socket->sendBinaryMessage(bytes);
    if (m_localCopy)
        m_localCopy->append(bytes);
}

QCoro::Task<> MeetingRecorder::refreshClock()
{
    if (m_disposed || !m_startedAt)
        co_return;
    QPointer self = this;
    const auto now = m_clock();
    // Started at 10 s, now 100 s, earlier pauses 20 s, present pause since 90 s: 90 - 20 - 10
    // leaves 60 s. While paused, `now` cancels out and the value stands still.
    auto elapsed = now - *m_startedAt - m_pausedTotal;
    // Both conditions are needed: m_pausedAt is set before the capture has actually paused, and
    // resumeRecording clears it before the state changes.
    if (state().paused && m_pausedAt)
        elapsed -= now - *m_pausedAt;
    auto capture = _capture();
    const int level = co_await capture->level();
    if (_gone(self))
        co_return;
    _update({.elapsed = std::max(elapsed, std::chrono::microseconds(0)), .level = level});
}

QCoro::Task<> MeetingRecorder::pauseRecording()
{
    if (!state().recording || state().paused)
        co_return;
    // Taken before waiting for the capture, so the time it needs to pause counts as paused.
    m_pausedAt = m_clock();
    co_await _setPaused(true);
}

QCoro::Task<> MeetingRecorder::resumeRecording()
{
    if (!state().paused)
        co_return;
    // A pause from 40 s to 55 s adds 15 s to the total. Clearing m_pausedAt keeps a repeated
    // resume, after one that failed, from adding the same pause twice.
    if (m_pausedAt) {
        m_pausedTotal += m_clock() - *m_pausedAt;
        m_pausedAt.reset();
    }
    co_await _setPaused(false);
}

QCoro::Task<> MeetingRecorder::_setPaused(bool paused)
{
    // The capture comes first, then the backend, then the state. If the capture throws, the
    // backend is not told and the state keeps its old value.
    QPointer self = this;
    auto capture = _capture();
    if (paused)
        co_await capture->pause();
    else
        co_await capture->resume();
    if (_gone(self))
        co_return;
    _sendControl(paused ? "pause" : "resume");
    _update({.status = paused ? QStringLiteral("paused") : QStringLiteral("recording"), .paused = paused});
}

QCoro::Task<> MeetingRecorder::stopRecording()
{
    // The flag stays set until the next startRecording, so a second Stop does nothing. It also
    // keeps _onSocketClosed from reporting the expected close.
    if (m_stopping)
        co_return;
    QPointer self = this;
    m_stopping = true;
    m_clockTimer.stop();
    m_keepaliveTimer.stop();

    // The recording ends even when the capture cannot be stopped or the audio subscription
    // cannot be cancelled: both are logged, and the rest of the stop runs as usual.
    try {
        auto capture = _capture();
        // Stopped while the subscription still listens, so chunks delivered during the stop are
        // still sent and stored.
        co_await capture->stop();
    } catch (const std::exception &e) {
        qCWarning(meetingsLog, "the audio capture did not stop: %s", e.what());
    }
    if (_gone(self))
        co_return;
    // After this no audio can follow the "stop" message or reach the file being finished.
    _cancelPcm();

    // The backend gets time to finish the transcript. The wait ends with "complete", a final
    // status, an error or a closed connection, and at the latest after doneLimit.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_done) {
        _sendControl("stop");
        const OneShot<bool> done = *m_done;
        co_await done.wait(m_timing.doneLimit);
        if (_gone(self))
            co_return;
    }
    co_await _closeSocket();
    if (_gone(self))
        co_return;

    // The file is completed before the update below, whose message names its path only if that
    // succeeded.
    const std::optional<QString> path =
        writeLocalWav(state().meeting ? state().meeting->id : QStringLiteral("meeting"));
    // Published before the backend has confirmed anything, so the controls are free while its
    // status is polled.
    _update({.status = QStringLiteral("completed"),
             .message = path ? QString::fromLatin1(localAudioPrefix) + *path : QString(),
             .recording = false,
             .paused = false});

    if (!state().meeting)
        co_return;
    const QString id = state().meeting->id;
    // Polls until the backend reports "completed" or "failed". A failed read counts as unfinished
    // and is tried again. When the attempts run out, the meeting is opened as it stands.
    for (int attempt = 0; attempt < statusAttempts; ++attempt) {
        bool finished = false;
        try {
            const QString meetingUrl = meetingPath(id);
            const std::optional<QJsonValue> answer = co_await call(_api(), meetingUrl);
            if (answer && answer->isObject()) {
                const QString status = json::text(answer->toObject().value(QLatin1String("status")), QString());
                finished = status == u"completed" || status == u"failed";
            }
        } catch (const std::exception &e) {
            qCInfo(meetingsLog, "meeting status not read: %s", e.what());
        }
        if (_gone(self))
            co_return;
        if (finished)
            break;
        co_await QCoro::sleepFor(m_timing.statusRetry);
        if (_gone(self))
            co_return;
    }
    co_await openMeeting(id);
    // Opening clears the message; where the local copy went stays in view.
    if (!_gone(self) && path && state().message.isEmpty())
        _update({.message = QString::fromLatin1(localAudioPrefix) + *path});
}

std::optional<QString> MeetingRecorder::writeLocalWav(const QString &name)
{
    // Ownership moves out first, so m_localCopy is empty at once and a second call gives nullopt.
    // The file object is destroyed on return, after finish has run.
    const std::unique_ptr<LocalWavFile> copy = std::move(m_localCopy);
    if (!copy)
        return std::nullopt;
    return copy->finish(localWavPath(name));
}

void MeetingRecorder::dispose()
{
    // The flags come first, because the steps below can set off callbacks and resume waiting
    // operations, which must find the recorder disposed.
    m_stopping = true;
    m_disposed = true;
    m_clockTimer.stop();
    m_keepaliveTimer.stop();
    _cancelPcm();
    // Unlike _dropSocket this closes the connection in the regular way, but without waiting for
    // the other side.
    if (m_socket) {
        QWebSocket *socket = m_socket;
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        socket->close();
        socket->deleteLater();
    }
    // What was recorded stays playable: the copy is closed with its sizes up to date.
    m_localCopy.reset();
    // Operations waiting for the backend end now rather than at their time limits.
    _failReady(QString::fromLatin1(connectionClosedMessage));
    // Releases a stopRecording that still waits for the backend's last word.
    _markSessionDone();
}

} // namespace quillory
