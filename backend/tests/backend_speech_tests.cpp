// Speech-to-text through the real executable: phrases spoken by flite are streamed over the
// meeting socket into the embedded PocketSphinx engine, and tone pieces into the "openai"
// engine with a fake transcription server on loopback standing in for the real one.
#include "backend_process.h"
#include "http_client.h"
#include "speech_fixture.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QWebSocket>
#include <QtConcurrent>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// One received WAV piece and the form fields beside it.
struct ReceivedPiece {
    // The whole "file" field, WAV header included.
    QByteArray wav;
    QString model;
    QString language;
    // Tells a request without a language field from one whose field is empty.
    bool hasLanguage = false;
    // The header value as received, with its "Bearer " prefix.
    QByteArray authorization;
};

// An OpenAI-compatible /v1/audio/transcriptions on loopback. It "hears" a piece of pure tone
// as "tone <frequency>", answers the first piece late so that later answers overtake it,
// or fails every request when told to.
class FakeTranscriptionServer {
public:
    FakeTranscriptionServer()
    {
        // The handler returns a future, so the delay of one answer does not block the server:
        // later requests are accepted and answered while the first still waits.
        m_server.route(QStringLiteral("/v1/audio/transcriptions"), QHttpServerRequest::Method::Post,
                       [this](const QHttpServerRequest &request) { return answer(request); });
    }
    // Port 0 asks the system for a free port, and a result of 0 means failure. baseUrl() is usable
    // only after this has succeeded.
    bool listen() { return (m_port = m_server.listen(QHostAddress::LocalHost, 0)) != 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }

    // Estimates the pitch by counting sign changes, two per period, over the time covered by loud
    // samples, then rounds to the nearest 100 Hz. A 300 Hz tone of 1.2 seconds has about 720
    // changes: 720 / 2 / 1.2 = 300. The rounding absorbs small counting errors, so test tones
    // should be multiples of 100; 440 Hz comes out as 400. Audio without a loud sample gives 0,
    // which also avoids a division by zero.
    static int dominantHz(const QByteArray &wav)
    {
        // Skips the 44-byte WAV header, which would otherwise be read as samples.
        const QByteArray pcm = wav.mid(44);
        int crossings = 0;
        qint64 loud = 0;
        qint16 previous = 0;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
            const qint16 v = qFromLittleEndian<qint16>(pcm.constData() + i);
            // Samples within 50 of zero count neither as time nor as a sign change. As previous
            // keeps the last loud value, a slow pass through zero still counts once.
            if (std::abs(v) > 50) {
                ++loud;
                if ((v > 0) != (previous > 0))
                    ++crossings;
                previous = v;
            }
        }
        return loud == 0 ? 0 : int(std::lround(crossings / 2.0 / (double(loud) / 16000.0) / 100.0) * 100);
    }

    QList<ReceivedPiece> pieces() const
    {
        // The copy is made under the lock, so a caller can go through it while further requests
        // are appended.
        QMutexLocker lock(&m_mutex);
        return m_pieces;
    }
    void reset()
    {
        // Emptying the list also makes the next piece the first one again, which brings back the
        // delayed answer. The failing flag is left alone.
        QMutexLocker lock(&m_mutex);
        m_pieces.clear();
    }
    // Read once per request, when the piece arrives; a later change does not alter an answer
    // already under way.
    std::atomic<bool> failing = false;

private:
    // Takes the multipart body apart, records the piece, and hands the reply to a worker thread
    // that may sleep first. The worker captures copies, because it outlives this call and its
    // local variables.
    QFuture<QHttpServerResponse> answer(const QHttpServerRequest &request)
    {
        ReceivedPiece piece;
        piece.authorization = request.value("Authorization");
        const QByteArray type = request.value("Content-Type");
        // Builds the delimiter as it stands in the body: a header ending in boundary="abc" gives
        // --abc, without the quotes.
        const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace("\"", "");
        const QByteArray body = request.body();
        qsizetype at = body.indexOf(boundary);
        while (at >= 0) {
            // A part reaches up to the next delimiter. The closing delimiter has none after it,
            // which ends the loop.
            const qsizetype next = body.indexOf(boundary, at + boundary.size());
            if (next < 0)
                break;
            // Cuts off the line break after the delimiter and the one before the next. With a
            // 5-byte delimiter at 0 and the next at 60, the part starts at 7 and is 51 bytes long,
            // so it ends at 58, just before the final CRLF. Keeping those two bytes would make the
            // WAV longer than its header says.
            const QByteArray part = body.mid(at + boundary.size() + 2, next - at - boundary.size() - 4);
            const qsizetype split = part.indexOf("\r\n\r\n");
            const QByteArray head = part.left(split);
            const QByteArray value = part.mid(split + 4);
            if (head.contains("name=\"file\""))
                piece.wav = value;
            else if (head.contains("name=\"model\""))
                piece.model = QString::fromUtf8(value);
            else if (head.contains("name=\"language\"")) {
                piece.language = QString::fromUtf8(value);
                piece.hasLanguage = true;
            }
            at = next;
        }
        int index = 0;
        {
            // The index is taken and the piece appended under one lock, so two requests cannot
            // both count as the first.
            QMutexLocker lock(&m_mutex);
            index = int(m_pieces.size());
            m_pieces.append(piece);
        }
        const bool fail = failing;
        const QByteArray text = "tone " + QByteArray::number(dominantHz(piece.wav));
        // 700 ms is long enough for the answers to later pieces to overtake the first one when
        // they are sent side by side.
        const int delayMs = index == 0 ? 700 : 0;
        return QtConcurrent::run([fail, text, delayMs] {
            QThread::msleep(delayMs);
            if (fail)
                return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                           QByteArrayLiteral("{\"error\":{\"message\":\"The model is overloaded.\"}}"),
                                           QHttpServerResponse::StatusCode::ServiceUnavailable);
            // The spaces around the text are deliberate input: the ordering test expects "tone
            // 300" without them, so the backend has to trim what it receives.
            return QHttpServerResponse(QByteArrayLiteral("application/json"), "{\"text\":\" " + text + " \"}");
        });
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<ReceivedPiece> m_pieces;
};

// A recorder's side of the meeting socket: every event kept in order.
class StreamClient : public QObject {
public:
    explicit StreamClient(const QString &url)
    {
        // Connected before the socket opens, so that an event sent right after the handshake is
        // not lost. A failed connection is not reported here; it shows up later as a waitFor()
        // that times out.
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &m) { events.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(url));
        connected.wait(5000);
    }
    QList<QJsonObject> ofType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : events)
            if (e.value("type").toString() == type)
                out.append(e);
        return out;
    }
    // Succeeds at once if such an event came earlier, so it cannot be used to wait for a second
    // one of the same type. qWait() keeps the event loop running, without which no message would
    // be delivered.
    bool waitFor(const QString &type, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (ofType(type).isEmpty() && !deadline.hasExpired())
            QTest::qWait(10);
        return !ofType(type).isEmpty();
    }
    QStringList statuses() const
    {
        QStringList out;
        for (const QJsonObject &e : ofType("status"))
            out.append(e.value("status").toString());
        return out;
    }
    // Sends the audio as the recorder does, in 100 ms frames, as fast as the socket takes them.
    void stream(const QByteArray &pcm)
    {
        // 3200 bytes are 1600 samples of 16 bits, or 100 ms at 16000 samples per second. The last
        // frame may be shorter.
        for (qsizetype at = 0; at < pcm.size(); at += 3200)
            socket.sendBinaryMessage(pcm.mid(at, 3200));
        socket.flush();
    }
    QWebSocket socket;
    QList<QJsonObject> events;
};

} // namespace

// Two backends are started once and shared: one with the default engine, one pointed at the fake
// transcription server. The refusal test starts a backend of its own for each data row, since
// settings are handed over when the process starts.
class BackendSpeechTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void statusNamesTheEngines();
    void refusalsNameTheSettings_data();
    void refusalsNameTheSettings();
    void pocketSphinxTranscribesSpokenPhrases_data();
    void pocketSphinxTranscribesSpokenPhrases();
    void openAiEngineSendsPiecesAndRestoresTheirOrder();
    void openAiEngineReportsServerErrors();

private:
    QString createMeeting(BackendProcess &backend, const QString &language, bool keepAudio);
    QJsonObject meeting(BackendProcess &backend, const QString &id);
    QString streamUrl(BackendProcess &backend, const QString &id)
    {
        return backend.wsUrl("/api/v1/meetings/" + id + "/stream?user_id=local");
    }

    BackendProcess m_sphinx;
    BackendProcess m_openai;
    FakeTranscriptionServer m_server;
    HttpClient m_http;
};

void BackendSpeechTests::initTestCase()
{
    // When a check in initTestCase() fails, Qt Test runs none of the test functions, so a missing
    // tool is reported once instead of as a series of failed phrases.
    QVERIFY2(!QStandardPaths::findExecutable("flite").isEmpty(), "flite is missing: run scripts/install-deps.sh");
    QVERIFY2(!QStandardPaths::findExecutable("sox").isEmpty(), "sox is missing: run scripts/install-deps.sh");
    // Nothing configured: the embedded engine.
    QVERIFY2(m_sphinx.start(), qPrintable(m_sphinx.output()));
    // Must come before baseUrl() is used below, because the port is unknown until the server
    // listens.
    QVERIFY(m_server.listen());
    m_openai.setEnv("QUILLORY_STT_ENGINE", "openai");
    // The extra slash makes the base URL end in one; the backend must still reach the route
    // /v1/audio/transcriptions without doubling it.
    m_openai.setEnv("QUILLORY_STT_BASE_URL", m_server.baseUrl() + "/");
    m_openai.setEnv("QUILLORY_STT_MODEL", "whisper-test");
    m_openai.setEnv("QUILLORY_STT_API_KEY", "sk-stt-secret-123");
    QVERIFY2(m_openai.start(), qPrintable(m_openai.output()));
}

void BackendSpeechTests::cleanupTestCase()
{
    // Both are stopped first because stop() reads the rest of the output, so the search for the
    // key covers the shutdown too.
    m_sphinx.stop();
    m_openai.stop();
    QVERIFY2(!m_openai.output().contains("sk-stt-secret-123"), "the transcription key was logged");
}

QString BackendSpeechTests::createMeeting(BackendProcess &backend, const QString &language, bool keepAudio)
{
    // A refused request or a reply without an id yields an empty string; the failure then appears
    // in the caller's next step.
    return m_http
        .post(backend.url("/api/v1/meetings?user_id=local"),
              {{"title", "Speech"}, {"language", language}, {"keep_audio", keepAudio}, {"consent_acknowledged", true}})
        .object()
        .value("id")
        .toString();
}

QJsonObject BackendSpeechTests::meeting(BackendProcess &backend, const QString &id)
{
    return m_http.get(backend.url("/api/v1/meetings/" + id + "?user_id=local")).object();
}

void BackendSpeechTests::statusNamesTheEngines()
{
    // Returns an empty object when the status lists no such module, so the comparisons below fail
    // with a readable difference.
    const auto speechModule = [this](BackendProcess &backend) {
        for (const QJsonValue &m : m_http.get(backend.url("/api/v1/status")).object().value("modules").toArray())
            if (m.toObject().value("id") == QLatin1String("speech_to_text"))
                return m.toObject();
        return QJsonObject();
    };
    const QJsonObject sphinx = speechModule(m_sphinx);
    QCOMPARE(sphinx.value("engine").toString(), QStringLiteral("pocketsphinx"));
    QCOMPARE(sphinx.value("ready"), QJsonValue(true));
    QVERIFY2(sphinx.value("message").toString().contains("\"auto\""), qPrintable(sphinx.value("message").toString()));
    const QJsonObject openai = speechModule(m_openai);
    QCOMPARE(openai.value("engine").toString(), QStringLiteral("openai"));
    QCOMPARE(openai.value("ready"), QJsonValue(true));
    // The status may name the engine but must not give away its key.
    QVERIFY(!QJsonDocument(openai).toJson().contains("sk-stt-secret-123"));
}

void BackendSpeechTests::refusalsNameTheSettings_data()
{
    QTest::addColumn<QString>("settings"); // KEY=VALUE;...
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("setting"); // named by both the status and the stream's error
    QTest::addColumn<bool>("ready");
    QTest::newRow("none") << "QUILLORY_STT_ENGINE=none"
                          << "en"
                          << "QUILLORY_STT_ENGINE" << false;
    QTest::newRow("unknown engine") << "QUILLORY_STT_ENGINE=deepgram"
                                    << "en"
                                    << "QUILLORY_STT_ENGINE" << false;
    QTest::newRow("missing model") << "QUILLORY_STT_POCKETSPHINX_MODEL=/nonexistent/model"
                                   << "en"
                                   << "QUILLORY_STT_POCKETSPHINX_MODEL" << false;
    QTest::newRow("openai without a server") << "QUILLORY_STT_ENGINE=openai;QUILLORY_STT_MODEL=whisper-1"
                                             << "en"
                                             << "QUILLORY_STT_BASE_URL" << false;
    // The odd row out: with no settings the default engine is ready, so the status is fine, and
    // the refusal comes only once a meeting asks for German.
    QTest::newRow("a language the offline engine lacks") << ""
                                                         << "de"
                                                         << "QUILLORY_STT_ENGINE" << true;
}

void BackendSpeechTests::refusalsNameTheSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, language);
    QFETCH(QString, setting);
    QFETCH(bool, ready);
    BackendProcess backend;
    // Empty settings give no pairs, so that row runs with the defaults. The value is everything
    // after the first equals sign and may itself contain one.
    for (const QString &pair : settings.split(';', Qt::SkipEmptyParts))
        backend.setEnv(pair.section('=', 0, 0), pair.section('=', 1));
    QVERIFY2(backend.start(), qPrintable(backend.output()));

    QJsonObject module;
    for (const QJsonValue &m : m_http.get(backend.url("/api/v1/status")).object().value("modules").toArray())
        if (m.toObject().value("id") == QLatin1String("speech_to_text"))
            module = m.toObject();
    QCOMPARE(module.value("ready").toBool(), ready);
    // A ready engine has no complaint to show in its status; for that row the setting is looked
    // for in the stream's error alone.
    if (!ready)
        QVERIFY2(module.value("message").toString().contains(setting), qPrintable(module.value("message").toString()));

    // The recorder never hears "recording": it shows the error, which says what to set.
    const QString id = createMeeting(backend, language, false);
    StreamClient client(streamUrl(backend, id));
    QVERIFY(client.waitFor("error", 20000));
    const QString message = client.ofType("error").first().value("message").toString();
    QVERIFY2(message.contains(setting), qPrintable(message));
    QVERIFY(!client.statuses().contains("recording"));
    // What arrives is kept all the same.
    client.stream(QByteArray(6400, '\x01'));
    client.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY(client.waitFor("complete", 10000));
    // The meeting was created with keep_audio false, yet the file must exist: audio that was not
    // transcribed is not deleted.
    QFile file(backend.dataDir() + "/audio/" + id + ".pcm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 6400);
}

void BackendSpeechTests::pocketSphinxTranscribesSpokenPhrases_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("slt, auto") << "slt"
                               << "auto"
                               << "Please send the quarterly budget report before Friday."
                               << "The meeting will start at ten tomorrow morning.";
    QTest::newRow("awb, en") << "awb"
                             << "en"
                             << "The new office opens in the first week of June."
                             << "Thank you all for joining the call today.";
}

void BackendSpeechTests::pocketSphinxTranscribesSpokenPhrases()
{
    QFETCH(QString, voice);
    QFETCH(QString, language);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QString error;
    const QByteArray one = speech_fixture::speak(voice, first, &error);
    QVERIFY2(!one.isEmpty(), qPrintable(error));
    const QByteArray two = speech_fixture::speak(voice, second, &error);
    QVERIFY2(!two.isEmpty(), qPrintable(error));
    // The 1500 ms in the middle separates the two phrases, so that they end up as two final lines.
    // The 400 ms at the front are the offset that the timing checks below count on.
    const QByteArray audio =
        speech_fixture::quiet(400) + one + speech_fixture::quiet(1500) + two + speech_fixture::quiet(1000);

    const QString id = createMeeting(m_sphinx, language, false);
    StreamClient client(streamUrl(m_sphinx, id));
    QVERIFY(client.waitFor("status", 20000));
    QCOMPARE(client.statuses().first(), QStringLiteral("recording"));

    // A second connection to the same meeting is refused; the first one carries on.
    StreamClient intruder(streamUrl(m_sphinx, id));
    QVERIFY(intruder.waitFor("error", 5000));
    QVERIFY(intruder.ofType("error").first().value("message").toString().contains("already being recorded"));
    // Beyond sending the error, the backend must also close the refused connection.
    QTRY_COMPARE_WITH_TIMEOUT(intruder.socket.state(), QAbstractSocket::UnconnectedState, 5000);

    client.stream(audio);
    client.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY2(client.waitFor("complete", 60000), qPrintable(client.statuses().join(',')));
    // Compares the full list, so a repeated or additional status fails as well.
    QCOMPARE(client.statuses(), (QStringList{"recording", "processing", "completed"}));

    // Interim lines while a phrase is spoken (one per second of speech), a final line per phrase.
    const QList<QJsonObject> interim = [&] {
        QList<QJsonObject> out;
        for (const QJsonObject &e : client.ofType("transcript"))
            if (e.value("interim").toBool())
                out.append(e);
        return out;
    }();
    QList<QJsonObject> finals;
    for (const QJsonObject &e : client.ofType("transcript"))
        if (!e.value("interim").toBool())
            finals.append(e);
    // One second is 32000 bytes: 16000 samples of 2 bytes. Phrases of 96000 and 80000 bytes make 5
    // whole seconds, so at least 3 interim lines are expected; the slack of 2 allows for the
    // incomplete second of each phrase.
    const qint64 speechSeconds = (one.size() + two.size()) / 32000;
    QVERIFY2(interim.size() >= speechSeconds - 2, qPrintable(QString::number(interim.size())));
    QCOMPARE(finals.size(), 2);
    // 32 bytes make one millisecond.
    const qint64 audioMs = audio.size() / 32;
    qint64 previousEnd = 0;
    for (int i = 0; i < 2; ++i) {
        const QString said = i == 0 ? first : second;
        const QString heard = finals[i].value("text").toString();
        const double wer = speech_fixture::wordErrorRate(said, heard);
        // Recognition need not be perfect: in a phrase of eight words, two wrong ones give 0.25
        // and pass, three give 0.375 and fail.
        QVERIFY2(wer <= 0.3, qPrintable(QStringLiteral("said \"%1\", heard \"%2\"").arg(said, heard)));
        const qint64 start = finals[i].value("start_ms").toInteger();
        const qint64 end = finals[i].value("end_ms").toInteger();
        // The lines must have a positive length, must not overlap, and must lie within the audio
        // that was sent.
        QVERIFY2(start >= previousEnd && end > start && end <= audioMs,
                 qPrintable(QStringLiteral("%1-%2 after %3").arg(start).arg(end).arg(previousEnd)));
        previousEnd = end;
    }
    // The first phrase starts after 400 ms of quiet and lasts as long as flite spoke it.
    QVERIFY(std::abs(finals[0].value("start_ms").toInteger() - 400) <= 400);
    // A first phrase of 80000 bytes lasts 2500 ms and should end near 2900 ms, give or take 700.
    QVERIFY(std::abs(finals[0].value("end_ms").toInteger() - (400 + one.size() / 32)) <= 700);

    // Saved as spoken; the meeting is complete and its transcribed audio deleted.
    const QJsonArray saved = m_http.get(m_sphinx.url("/api/v1/meetings/" + id + "/transcript?user_id=local")).array();
    QCOMPARE(saved.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The id announced on the socket has to be the id of the stored line, so a client can
        // match the two.
        QCOMPARE(saved[i].toObject().value("id").toString(), finals[i].value("segment_id").toString());
        QCOMPARE(saved[i].toObject().value("text").toString(), finals[i].value("text").toString());
    }
    const QJsonObject after = meeting(m_sphinx, id);
    QCOMPARE(after.value("status").toString(), QStringLiteral("completed"));
    // The meeting still records how many bytes were received, although the file itself is gone.
    QCOMPARE(after.value("audio_bytes").toInteger(), audio.size());
    QVERIFY(!QFile::exists(m_sphinx.dataDir() + "/audio/" + id + ".pcm"));
    // Without a language model the notes stay as they were created: one empty version.
    const QJsonArray notes = m_http.get(m_sphinx.url("/api/v1/meetings/" + id + "/notes?user_id=local")).array();
    QCOMPARE(notes.size(), 1);
}

void BackendSpeechTests::openAiEngineSendsPiecesAndRestoresTheirOrder()
{
    // Forgets pieces of earlier tests, so that the first piece of this one gets the late answer.
    m_server.reset();
    m_server.failing = false;
    // Tones stand in for phrases; the quiet between them is where the pieces are cut. The
    // last tone runs longer than one piece may.
    const QList<int> tones{300, 500, 700};
    QByteArray audio = speech_fixture::quiet(500);
    for (int hz : tones)
        audio += speech_fixture::tone(hz, 1200) + speech_fixture::quiet(1000);
    // 34 seconds exceed the 30-second limit checked below, so this tone has to be cut in two. With
    // the three short tones that makes five pieces.
    audio += speech_fixture::tone(900, 34000) + speech_fixture::quiet(300);

    const QString id = createMeeting(m_openai, "auto", true);
    StreamClient client(streamUrl(m_openai, id));
    QVERIFY(client.waitFor("status", 5000));
    QCOMPARE(client.statuses().first(), QStringLiteral("recording"));
    client.stream(audio);
    client.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY(client.waitFor("complete", 20000));
    QCOMPARE(client.statuses().last(), QStringLiteral("completed"));

    const QList<ReceivedPiece> pieces = m_server.pieces();
    QCOMPARE(pieces.size(), 5);
    for (const ReceivedPiece &piece : pieces) {
        const QByteArray &wav = piece.wav;
        // The offsets below are those of the plain 44-byte WAV header, with little-endian numbers:
        // channels at 22, sample rate at 24, bits per sample at 34 and data length at 40. The data
        // length must match the bytes that follow, or a decoder would read too much or too little.
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1)); // mono
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(16000));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
        // 30 seconds at 32000 bytes per second, or 960000 bytes without the header.
        QVERIFY(wav.size() - 44 <= 30 * 32000);
        QCOMPARE(piece.model, QStringLiteral("whisper-test"));
        QVERIFY(!piece.hasLanguage); // "auto": the server detects the language
        QCOMPARE(piece.authorization, QByteArray("Bearer sk-stt-secret-123"));
    }

    // The first answer came last; the lines still follow the audio.
    QStringList heard;
    // Starts below zero so that a first line at 0 ms passes; after that the start times must
    // strictly increase.
    qint64 previousStart = -1;
    for (const QJsonObject &e : client.ofType("transcript")) {
        // Compared as a JSON value, so a missing field fails too: this engine must mark its lines
        // as final.
        QCOMPARE(e.value("interim"), QJsonValue(false));
        heard.append(e.value("text").toString());
        QVERIFY(e.value("start_ms").toInteger() > previousStart);
        previousStart = e.value("start_ms").toInteger();
    }
    // The long tone shows up twice, once for each of its two pieces.
    QCOMPARE(heard, (QStringList{"tone 300", "tone 500", "tone 700", "tone 900", "tone 900"}));
    QStringList saved;
    for (const QJsonValue &s : m_http.get(m_openai.url("/api/v1/meetings/" + id + "/transcript?user_id=local")).array())
        saved.append(s.toObject().value("text").toString());
    QCOMPARE(saved, heard);
    // Kept on request: every received byte is still there.
    QFile file(m_openai.dataDir() + "/audio/" + id + ".pcm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), audio);
}

void BackendSpeechTests::openAiEngineReportsServerErrors()
{
    m_server.reset();
    // Set before any audio is sent, so the first request already gets the 503 answer.
    m_server.failing = true;
    const QString id = createMeeting(m_openai, "en", false);
    StreamClient client(streamUrl(m_openai, id));
    QVERIFY(client.waitFor("status", 5000));
    // The second of quiet lets the piece be cut while the stream is still open; the error is
    // awaited before "stop" is sent.
    const QByteArray audio = speech_fixture::tone(440, 1000) + speech_fixture::quiet(1000);
    client.stream(audio);
    QVERIFY(client.waitFor("error", 10000));
    QVERIFY2(client.ofType("error").first().value("message").toString().contains("The model is overloaded."),
             qPrintable(client.ofType("error").first().value("message").toString()));
    // With a definite language the form carries the field that "auto" leaves out.
    QCOMPARE(m_server.pieces().first().language, QStringLiteral("en"));

    client.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY(client.waitFor("complete", 10000));
    // An error during the stream does not end it: the client still gets "complete" after "stop",
    // with "failed" as the last status.
    QCOMPARE(client.statuses().last(), QStringLiteral("failed"));
    const QJsonObject after = meeting(m_openai, id);
    QCOMPARE(after.value("status").toString(), QStringLiteral("failed"));
    // The reason is stored with the meeting too, so it can be read after the socket has closed.
    QVERIFY(after.value("error_message").toString().contains("overloaded"));
    // Not transcribed, so kept although the meeting did not ask to keep its audio.
    QFile file(m_openai.dataDir() + "/audio/" + id + ".pcm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), audio.size());
    // The fake server is shared between the tests, so the flag is put back.
    m_server.failing = false;
}

// Runs the tests under a QCoreApplication: there is an event loop for the sockets, but no display
// is needed.
QTEST_GUILESS_MAIN(BackendSpeechTests)
#include "backend_speech_tests.moc"
