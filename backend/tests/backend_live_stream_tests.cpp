// The meeting stream protocol with a speech-to-text engine, in process: the service runs
// with a scripted engine and a fake model, the test speaks to it over a real WebSocket on
// loopback: status, transcript lines, pause and resume, live notes and stop.
#include "backend_config.h"
#include "backend_service.h"
#include "meeting_stream.h"
#include "fake_llm_server.h"
#include "http_client.h"
#include "server_options.h"
#include "speech_to_text.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QtTest>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace quillory::backend;

namespace {

// Turns every audio chunk into an interim line and then a final line, 1 s apart.
class ScriptedSession : public SpeechSession {
public:
    // Deferring the signal to the event loop lets startSession hand the object back first; emitted
    // directly from the constructor, started would fire before a caller could connect to it.
    explicit ScriptedSession(QObject *parent) : SpeechSession(parent)
    {
        QTimer::singleShot(0, this, [this] { emit started(); });
    }
    void sendAudio(const QByteArray &pcm) override
    {
        const qint64 start = m_chunks * 1000;
        ++m_chunks;
        emit transcript(QStringLiteral("partial %1").arg(m_chunks), QStringLiteral("Ana"), start, start + 500, true);
        emit transcript(QStringLiteral("Line %1 of %2 bytes").arg(m_chunks).arg(pcm.size()), QStringLiteral("Ana"),
                        start, start + 1000, false);
    }
    // Lines are emitted inside sendAudio, so nothing is waiting here and the end can be reported
    // at once.
    void finish() override { emit finished(); }

private:
    qint64 m_chunks = 0;
};

// A deliberately slow engine: its decoding thread takes nothing from its queue until the
// test opens the gate, then makes one final line per chunk, naming the chunk's checksum.
// What the gated engine decoded; it outlives the session, which ends with its stream.
struct Decoded {
    std::mutex mutex;
    QByteArray bytes;
    // Returns a copy under the lock and leaves the bytes in place, so the test can call it
    // repeatedly while the decoding thread appends.
    QByteArray take()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

// The caller's thread fills m_queue and the thread in run() empties it. An empty byte array in the
// queue marks the end of the audio, so the end keeps its place behind the chunks sent before it.
class GatedSession : public SpeechSession {
public:
    GatedSession(std::shared_ptr<Decoded> decoded, QObject *parent) : SpeechSession(parent), m_out(std::move(decoded))
    {
        // The thread starts from the event loop, after the caller has had the chance to connect to
        // started. If the session is destroyed before the timer fires, no thread exists, which is
        // why the destructor asks joinable() first.
        QTimer::singleShot(0, this, [this] { m_thread = std::thread([this] { run(); }); });
    }
    // The flag is set under the mutex so that the thread cannot check its wait condition, miss the
    // change and then sleep through the wake-up. The join must come before the members go: the
    // thread uses them, and destroying a joinable std::thread terminates the program.
    ~GatedSession() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_abort = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void sendAudio(const QByteArray &pcm) override { push(pcm); }
    // Queues the end marker instead of reporting the end here: finished is emitted from run() once
    // the earlier chunks are decoded, which cannot happen before open().
    void finish() override { push({}); }
    // Opens the gate for good; nothing sets m_open back, so chunks pushed later are decoded as
    // they come.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    // The lock is released before the notify, so the woken thread does not have to wait for it
    // straight away.
    void push(const QByteArray &item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(item);
        }
        m_wake.notify_all();
    }
    // Runs on m_thread. Signals emitted from here reach receivers living in another thread through
    // that thread's event loop when the connection is automatic, so the test must keep its loop
    // turning to see them.
    void run()
    {
        emit started();
        for (;;) {
            QByteArray item;
            {
                std::unique_lock lock(m_mutex);
                // While the gate is closed even a queued end marker stays put. An abort ends the
                // wait in either state, otherwise the destructor's join would hang on a session
                // whose gate was not opened.
                m_wake.wait(lock, [this] { return m_abort || (m_open && !m_queue.empty()); });
                // An abort drops what is still queued and emits no finished.
                if (m_abort)
                    return;
                item = m_queue.front();
                m_queue.pop_front();
            }
            if (item.isEmpty()) {
                emit finished();
                return;
            }
            // Half a millisecond per chunk, spent with no lock held, so push() can go on adding
            // audio meanwhile.
            QThread::usleep(500);
            qint64 start = 0;
            {
                std::lock_guard lock(m_out->mutex);
                // Times follow from the bytes decoded so far, at 32 bytes per millisecond, and are
                // read before this chunk is added. For frames of 3200 bytes the first line runs
                // from 0 to 100 ms and the second from 100 to 200 ms.
                start = m_out->bytes.size() / 32;
                m_out->bytes += item;
            }
            // The checksum ties a line to the exact bytes of its chunk, so a lost, repeated or
            // reordered chunk shows up in the transcript. The lock on the output is already
            // released when the signal goes out.
            emit transcript(QStringLiteral("crc %1").arg(qChecksum(item)), QString(), start, start + item.size() / 32,
                            false);
        }
    }

    // Guards m_queue, m_open and m_abort. The decoded bytes have a mutex of their own in Decoded,
    // and the two are not held together.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    std::shared_ptr<Decoded> m_out;
    bool m_open = false;
    bool m_abort = false;
    std::thread m_thread;
};

// Hands out a ScriptedSession by default and a GatedSession when the test has set gateNext. It
// keeps handles to the gated session so that the test can open it and inspect what it decoded.
class ScriptedSpeechToText : public SpeechToText {
public:
    bool isConfigured() const override { return true; }
    QString notConfiguredMessage() const override { return {}; }
    // The new session belongs to parent. gateNext works for a single session: it is cleared here,
    // so later streams get the immediate engine again unless the test sets it once more.
    SpeechSession *startSession(const QString &language, QObject *parent) override
    {
        languages.append(language);
        if (gateNext) {
            gateNext = false;
            decoded = std::make_shared<Decoded>();
            gated = new GatedSession(decoded, parent);
            return gated;
        }
        return new ScriptedSession(parent);
    }
    // One entry per session in the order they were started, so last() is the language of the
    // newest stream.
    QStringList languages;
    bool gateNext = false;
    // Becomes null when the session is deleted along with its parent, while decoded keeps the
    // bytes alive for comparisons made afterwards.
    QPointer<GatedSession> gated;
    std::shared_ptr<Decoded> decoded;
};

} // namespace

// All tests share one service, one fake model and one scripted engine. Each test makes its own
// meeting, so transcripts and audio files do not mix.
class BackendLiveStreamTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordingStreamsTranscriptAndNotes();
    void liveNotesThatFailSayWhy();
    void slowEngineCatchesUpAfterStop();
    void vanishedClientKeepsWhatWasReceived();
    void keepalivesHoldAQuietStreamOpen();

private:
    QString createMeeting(bool keepAudio);
    QString streamUrl(const QString &id) const
    {
        return QStringLiteral("ws://127.0.0.1:%1/api/v1/meetings/%2/stream?user_id=local")
            .arg(m_service->port())
            .arg(id);
    }
    // The path is added after the port has been filled in, so percent signs in it are not taken
    // for placeholders. An answer that is no JSON object should surface as missing values in the
    // caller's comparison.
    QJsonObject get(const QString &path)
    {
        return m_http.get(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_service->port()) + path)).object();
    }
    QJsonObject next(QList<QJsonObject> &events, const QString &type);
    // A client of a meeting's socket that keeps every event it receives.
    struct StreamClient {
        QWebSocket socket;
        QList<QJsonObject> events;
    };
    // The handler is connected before the socket opens, so the first status event cannot slip by.
    // It refers to the client by reference, so the client has to stay where it is while the socket
    // can deliver messages.
    void openStream(StreamClient &client, const QString &id)
    {
        connect(&client.socket, &QWebSocket::textMessageReceived, this,
                [&client](const QString &m) { client.events.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
        client.socket.open(QUrl(streamUrl(id)));
    }

    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    // Borrowed: ownership goes to the service in initTestCase, so this pointer is not to be used
    // after cleanupTestCase.
    ScriptedSpeechToText *m_speech = nullptr;
    std::unique_ptr<BackendService> m_service;
    HttpClient m_http;
};

// The fake model must listen before its address is put into the config. Port 0 lets the system
// choose a free port, which the tests read back with m_service->port().
void BackendLiveStreamTests::initTestCase()
{
    QVERIFY(m_llm.listen());
    ServerOptions options;
    options.port = 0;
    options.dataDir = m_dir.path();
    options.quiet = true;
    BackendConfig config;
    config.llmBaseUrl = m_llm.baseUrl();
    config.llmModel = QStringLiteral("m");
    auto speech = std::make_unique<ScriptedSpeechToText>();
    // The plain pointer is taken before the move, since speech is empty afterwards.
    m_speech = speech.get();
    m_service = std::make_unique<BackendService>(options, config, nullptr, std::move(speech));
    QVERIFY(m_service->start() != 0);
}

void BackendLiveStreamTests::cleanupTestCase()
{
    // Ends the service while the data directory and the fake model it was given still exist.
    m_service.reset();
}

// Takes the oldest event of the given type out of the list and leaves the others for later calls.
// Successive calls for "status" therefore check the order of the states, whatever arrives in
// between. After five seconds it gives an empty object, which a comparison then reports.
QJsonObject BackendLiveStreamTests::next(QList<QJsonObject> &events, const QString &type)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events.at(i).value("type").toString() == type)
                return events.takeAt(i);
        // Runs the event loop. The service lives in this process, so a plain sleep would stop the
        // very events being waited for.
        QTest::qWait(5);
    }
    return {};
}

// The model answers something that is no notes: the page is told why none come.
void BackendLiveStreamTests::liveNotesThatFailSayWhy()
{
    const auto base = QStringLiteral("http://127.0.0.1:%1").arg(m_service->port());
    const QString id = m_http
                           .post(QUrl(base + "/api/v1/meetings?user_id=local"),
                                 {{"title", "Notes fail"}, {"language", "auto"}, {"consent_acknowledged", true}})
                           .object()
                           .value("id")
                           .toString();
    m_llm.answerText(QStringLiteral("I cannot write notes today."));
    StreamClient stream;
    openStream(stream, id);
    // Audio is sent once the stream reports that it records.
    QCOMPARE(next(stream.events, "status").value("status").toString(), QStringLiteral("recording"));
    for (int i = 0; i < 5; ++i)
        stream.socket.sendBinaryMessage(QByteArray(640, '\x03'));
    const QJsonObject failed = next(stream.events, "notes_failed");
    QCOMPARE(failed.value("message").toString(), QStringLiteral("the language model's answer was not notes"));
    // Proving that no notes come costs the full five seconds of waiting in next().
    QVERIFY(next(stream.events, "notes").isEmpty());
    // The failed notes must not break the stream: it still has to answer a stop with complete.
    stream.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY(!next(stream.events, "complete").isEmpty());
}

void BackendLiveStreamTests::recordingStreamsTranscriptAndNotes()
{
    const auto base = QStringLiteral("http://127.0.0.1:%1").arg(m_service->port());
    const QString id = m_http
                           .post(QUrl(base + "/api/v1/meetings?user_id=local"),
                                 {{"title", "Live"}, {"language", "auto"}, {"consent_acknowledged", true}})
                           .object()
                           .value("id")
                           .toString();
    // The JSON sits inside a Markdown code fence, as models often write it, so the test also
    // covers getting the notes out of the fence.
    m_llm.answerText(
        QStringLiteral("```json\n{\"summary\":\"Five lines said\",\"topics\":[\"Lines\"],\"key_points\":[],"
                       "\"decisions\":[],\"actions\":[{\"text\":\"Count lines\",\"owner\":\"Ana\"}],"
                       "\"questions\":[]}\n```"));

    StreamClient stream;
    openStream(stream, id);
    QWebSocket &socket = stream.socket;
    QList<QJsonObject> &events = stream.events;

    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
    QCOMPARE(m_speech->languages.last(), QStringLiteral("auto"));
    QCOMPARE(m_http.get(QUrl(base + "/api/v1/meetings/" + id + "?user_id=local")).object().value("status").toString(),
             QStringLiteral("recording"));

    // One chunk yields two transcript events, the interim line first; the two calls of next()
    // below take them in that order.
    socket.sendBinaryMessage(QByteArray(3200, '\x02'));
    const QJsonObject interim = next(events, "transcript");
    QCOMPARE(interim.value("interim"), QJsonValue(true));
    QCOMPARE(interim.value("segment_id").toString(), QStringLiteral("interim"));
    const QJsonObject final = next(events, "transcript");
    QCOMPARE(final.value("interim"), QJsonValue(false));
    QCOMPARE(final.value("text").toString(), QStringLiteral("Line 1 of 3200 bytes"));
    QCOMPARE(final.value("speaker").toString(), QStringLiteral("Ana"));
    QCOMPARE(final.value("end_ms").toInt(), 1000);
    // One chunk gave two events but must leave one saved line, the final one, under the same id
    // the page was sent.
    const QJsonArray saved = m_http.get(QUrl(base + "/api/v1/meetings/" + id + "/transcript?user_id=local")).array();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().toObject().value("id").toString(), final.value("segment_id").toString());

    socket.sendTextMessage(QStringLiteral("{\"type\":\"pause\"}"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("paused"));
    socket.sendTextMessage(QStringLiteral("{\"type\":\"resume\"}"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));

    // The fifth final line brings live notes, saved as a provisional version.
    for (int i = 0; i < 4; ++i)
        socket.sendBinaryMessage(QByteArray(640, '\x03'));
    // One chunk of 3200 bytes and four of 640 bytes make five final lines. Interim lines do not
    // count towards them.
    const QJsonObject notes = next(events, "notes").value("notes").toObject();
    QCOMPARE(notes.value("content").toObject().value("summary").toString(), QStringLiteral("Five lines said"));
    QCOMPARE(notes.value("provisional"), QJsonValue(true));
    QVERIFY(!notes.value("id").toString().isEmpty());
    const QString transcriptForModel =
        m_llm.requests.last().value("messages").toArray().at(1).toObject().value("content").toString();
    QVERIFY(transcriptForModel.contains(QStringLiteral("Ana: Line 5 of 640 bytes")));

    socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("processing"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("completed"));
    QVERIFY(!next(events, "complete").isEmpty());
    const QJsonObject meeting = m_http.get(QUrl(base + "/api/v1/meetings/" + id + "?user_id=local")).object();
    QCOMPARE(meeting.value("status").toString(), QStringLiteral("completed"));
    QCOMPARE(meeting.value("segment_count").toInt(), 5);
    // 3200 + 4 * 640 = 5760 bytes: the total counts what was received, not what the lines claim to
    // cover in time.
    QCOMPARE(meeting.value("audio_bytes").toInt(), 3200 + 4 * 640);
    // The final notes from the whole transcript arrive as the newest version.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_http.get(QUrl(base + "/api/v1/meetings/" + id + "/notes?user_id=local")).array().size() >= 3, 5000);
}

// Gives the new meeting's id, or an empty string when the answer holds none. keepAudio decides
// whether the recording should still be on disk after transcription.
QString BackendLiveStreamTests::createMeeting(bool keepAudio)
{
    return m_http
        .post(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/meetings?user_id=local").arg(m_service->port())),
              {{"title", "Live"}, {"keep_audio", keepAudio}, {"consent_acknowledged", true}})
        .object()
        .value("id")
        .toString();
}

void BackendLiveStreamTests::slowEngineCatchesUpAfterStop()
{
    // Must be set before the stream opens, because startSession reads it when the session is made.
    m_speech->gateNext = true;
    const QString id = createMeeting(true);
    StreamClient stream;
    openStream(stream, id);
    QWebSocket &socket = stream.socket;
    QList<QJsonObject> &events = stream.events;
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
    // The recording status has arrived by now, so the session exists and the engine's handle is
    // set.
    QPointer<GatedSession> engine = m_speech->gated;
    QVERIFY(engine);

    // 20 s of audio in 100 ms frames, sent far faster than real time; two frames arrive
    // while paused: kept, but not transcribed.
    QByteArray audio;
    // audio holds every frame sent; fed leaves out the two sent during the pause. The first is
    // compared with the stored file, the second with what the engine decoded.
    QByteArray fed;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame == 100)
            socket.sendTextMessage(QStringLiteral("{\"type\":\"pause\"}"));
        if (frame == 102)
            socket.sendTextMessage(QStringLiteral("{\"type\":\"resume\"}"));
        // Byte i of a frame is (frame * 7 + i * 13) modulo 256, so frame 0 begins 0, 13, 26 and
        // frame 1 begins 7, 20, 33. The first byte differs between all 200 frames, which makes a
        // missing or swapped frame visible.
        QByteArray pcm(3200, Qt::Uninitialized);
        for (int i = 0; i < pcm.size(); ++i)
            pcm[i] = char((frame * 7 + i * 13) & 0xff);
        audio += pcm;
        // Frames 100 and 101 fall between the pause and resume messages, which travel in the same
        // socket and so keep their place among the frames.
        if (frame < 100 || frame >= 102)
            fed += pcm;
        socket.sendBinaryMessage(pcm);
    }
    socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));

    // The stream took every frame while the engine had decoded none of them.
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("paused"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("processing"));
    QCOMPARE(get("/api/v1/meetings/" + id + "?user_id=local").value("status").toString(), QStringLiteral("processing"));
    // 200 frames of 3200 bytes make 640000 bytes, the paused ones included.
    QCOMPARE(get("/api/v1/meetings/" + id + "?user_id=local").value("audio_bytes").toInteger(), audio.size());
    QVERIFY(m_speech->decoded->take().isEmpty());
    // With the gate closed the stream must stay in processing. If other events are waiting, next()
    // also watches five seconds for a premature complete.
    QVERIFY(events.isEmpty() || next(events, "complete").isEmpty());

    // From here the engine works through its queue and then reaches the end marker left by the
    // stop.
    engine->open();
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("completed"));
    QVERIFY(!next(events, "complete").isEmpty());
    QCOMPARE(m_speech->decoded->take(), fed);
    const QJsonArray saved =
        m_http
            .get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/meetings/%2/transcript?user_id=local")
                          .arg(m_service->port())
                          .arg(id)))
            .array();
    // 200 frames less the two paused ones, with one line for each.
    QCOMPARE(saved.size(), 198);
    QCOMPARE(saved.first().toObject().value("text").toString(),
             QStringLiteral("crc %1").arg(qChecksum(fed.left(3200))));
    // 198 * 3200 = 633600 bytes, or 19800 ms at 32 bytes per millisecond: the paused frames take
    // up no time on the engine's clock.
    QCOMPARE(saved.last().toObject().value("end_ms").toInteger(), fed.size() / 32);
    QFile file(m_dir.path() + "/audio/" + id + ".pcm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), audio);
}

void BackendLiveStreamTests::vanishedClientKeepsWhatWasReceived()
{
    const QString id = createMeeting(false);
    {
        StreamClient stream;
        openStream(stream, id);
        QWebSocket &socket = stream.socket;
        QList<QJsonObject> &events = stream.events;
        QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
        for (int i = 0; i < 3; ++i)
            socket.sendBinaryMessage(QByteArray(3200, char(i)));
        // Waiting for the first line gives the event loop time to send the chunks. abort() then
        // drops the connection with no closing handshake and throws away anything still unwritten.
        QVERIFY(!next(events, "transcript").isEmpty());
        socket.abort();
    }
    // The service notices the loss in its own time, so the status is polled.
    QTRY_COMPARE_WITH_TIMEOUT(get("/api/v1/meetings/" + id + "?user_id=local").value("status").toString(),
                              QStringLiteral("completed"), 5000);
    const QJsonObject meeting = get("/api/v1/meetings/" + id + "?user_id=local");
    QCOMPARE(meeting.value("segment_count").toInt(), 3);
    QCOMPARE(meeting.value("audio_bytes").toInt(), 3 * 3200);
    // Transcribed and not kept on request: the audio is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_dir.path() + "/audio/" + id + ".pcm"), 5000);
    // A new connection may record again once the first is over.
    StreamClient stream;
    openStream(stream, id);
    QList<QJsonObject> &events = stream.events;
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
}

void BackendLiveStreamTests::keepalivesHoldAQuietStreamOpen()
{
    // The limit is a static setting of MeetingStream and is shortened before the stream opens, so
    // that the test need not wait a long time for silence to count.
    MeetingStream::setIdleTimeoutMs(800);
    const QString id = createMeeting(false);
    StreamClient stream;
    openStream(stream, id);
    QWebSocket &socket = stream.socket;
    QList<QJsonObject> &events = stream.events;
    QCOMPARE(next(events, "status").value("status").toString(), QStringLiteral("recording"));
    socket.sendBinaryMessage(QByteArray(3200, '\x04'));
    // Twice the idle limit with nothing but keep-alives, as a paused recorder sends them.
    for (int i = 0; i < 8; ++i) {
        // Eight waits of 200 ms make 1600 ms, twice the limit, while each gap is a quarter of it.
        // The stream can survive this only if a keep-alive restarts the idle time.
        QTest::qWait(200);
        socket.sendTextMessage(QStringLiteral("{\"type\":\"keepalive\"}"));
    }
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // Then silence, as from a client whose machine went away: the stream ends and keeps
    // what it received.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(get("/api/v1/meetings/" + id + "?user_id=local").value("status").toString(),
                              QStringLiteral("completed"), 5000);
    QCOMPARE(get("/api/v1/meetings/" + id + "?user_id=local").value("segment_count").toInt(), 1);
    // The setting outlives this test's stream, so it is raised again for whatever runs afterwards
    // in this process.
    MeetingStream::setIdleTimeoutMs(60000);
}

QTEST_GUILESS_MAIN(BackendLiveStreamTests)
#include "backend_live_stream_tests.moc"
