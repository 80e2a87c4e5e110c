// The backend under heavy and hostile input, as a separate process capped at 2 GiB of address
// space: office files built to balloon a reader's memory or to end before they are complete,
// many large files at once, and live recordings that send audio far faster than real time or
// more of them than the backend takes. Each case must end with a clear answer, the backend's
// peak memory below the case's bound and its memory given back after it, while /health keeps
// answering within 50 ms.
#include "backend_process.h"
#include "http_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 kAddressSpaceCap = 2048 * MiB;
constexpr int kHealthLimitMs = 50;

// Asks GET /health again and again on one kept-alive connection, on a thread of its own (so
// that the test's own work never delays it), and keeps the slowest answer.
class HealthProbe {
public:
    explicit HealthProbe(quint16 port) : m_thread([this, port] { run(port); }) { }
    ~HealthProbe() { finish(); }

    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    int answers() const { return m_answers; }
    qint64 slowestMs() const { return m_slowestMs; }
    bool failed() const { return m_failed; }

private:
    void run(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000)) {
            m_failed = true;
            return;
        }
        while (!m_stop) {
            QElapsedTimer clock;
            clock.start();
            socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray answer;
            qsizetype headEnd = -1;
            qint64 length = -1;
            while (length < 0 || answer.size() < headEnd + 4 + length) {
                if (!socket.waitForReadyRead(10000)) {
                    m_failed = true;
                    return;
                }
                answer += socket.readAll();
                headEnd = answer.indexOf("\r\n\r\n");
                if (headEnd >= 0 && length < 0) {
                    const QByteArray head = answer.left(headEnd).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                }
            }
            m_slowestMs = std::max<qint64>(m_slowestMs, clock.elapsed());
            if (!answer.startsWith("HTTP/1.1 200"))
                m_failed = true;
            ++m_answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_failed = false;
    std::atomic<int> m_answers = 0;
    std::atomic<qint64> m_slowestMs = 0;
    std::thread m_thread;
};

bool waitForAll(const QList<QNetworkReply *> &replies, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(timeoutMs)) {
        if (std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }))
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return false;
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A live recording's socket and the events it has received.
struct Recording {
    explicit Recording(const QString &url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
        socket.open(QUrl(url));
    }
    bool has(const QString &type, const QString &status = {}) const
    {
        return std::any_of(events.begin(), events.end(), [&](const QJsonObject &e) {
            return e.value("type").toString() == type && (status.isEmpty() || e.value("status").toString() == status);
        });
    }
    QString errorMessage() const
    {
        for (const QJsonObject &e : events)
            if (e.value("type").toString() == QLatin1String("error"))
                return e.value("message").toString();
        return {};
    }
    QWebSocket socket;
    QList<QJsonObject> events;
};

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

class BackendHostileTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void hostileFilesAreAnsweredWithinBounds_data();
    void hostileFilesAreAnsweredWithinBounds();
    void manyLargeFilesAtOnceStayBounded();
    void audioFasterThanRealTimeIsHeldBack();
    void liveStreamsAreLimitedAndGiveTheirMemoryBack();
    void interruptedMeetingsLoseOnlyTheAudioTheyDidNotKeep();

private:
    QByteArray hostileFile(const QString &kind);
    QString createMeeting(bool keepAudio = false);
    // Starts watching the backend's peak memory and /health.
    void beginCase();
    // Checks both, with the case's bound on the peak and on what may stay resident after it.
    void endCase(qint64 peakBoundBytes, qint64 keptBoundBytes = 96 * MiB);

    QTemporaryDir m_dir;
    BackendProcess m_backend;
    HttpClient m_http;
    std::unique_ptr<HealthProbe> m_probe;
    qint64 m_idleBytes = 0;
};

void BackendHostileTests::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_backend.setAddressSpaceLimit(kAddressSpaceCap);
    m_backend.setEnv(QStringLiteral("QUILLORY_MAX_LIVE_STREAMS"), QStringLiteral("3"));
    // Audio may come at most twenty times faster than real time (after a first minute):
    // what a test sends too fast then drains in seconds once it stops.
    m_backend.setEnv(QStringLiteral("QUILLORY_STREAM_MAX_SPEED"), QStringLiteral("20"));
    QVERIFY2(m_backend.start({QStringLiteral("--quiet")}), qPrintable(m_backend.output()));
    QVERIFY2(m_backend.resetPeakMemory(), "cannot reset the backend's peak memory (/proc/PID/clear_refs)");
    // Warm up: the first answers load what every later one uses.
    QCOMPARE(m_http.get(m_backend.url("/health")).status, 200);
    QCOMPARE(m_http.upload(m_backend.url("/api/v1/sheets/import?user_id=local"), "warm.csv", "a,b\n1,2\n").status, 201);
    m_idleBytes = m_backend.residentBytes();
    QVERIFY(m_idleBytes > 0);
}

QByteArray BackendHostileTests::hostileFile(const QString &kind)
{
    const QString out = m_dir.filePath(kind);
    if (!QFile::exists(out)) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral(QUILLORY_HOSTILE_SCRIPT), kind, out});
        if (!python.waitForFinished(120000) || python.exitCode() != 0)
            qWarning() << "cannot make" << kind << python.readAllStandardError();
    }
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString BackendHostileTests::createMeeting(bool keepAudio)
{
    const HttpResult created = m_http.post(m_backend.url("/api/v1/meetings?user_id=local"),
                                           {{"title", "Hostile"}, {"consent_acknowledged", true},
                                            {"language", "en"}, {"keep_audio", keepAudio}});
    return created.status == 201 || created.status == 200 ? created.object().value("id").toString() : QString();
}

void BackendHostileTests::beginCase()
{
    QVERIFY(m_backend.resetPeakMemory());
    m_probe = std::make_unique<HealthProbe>(m_backend.port());
}

void BackendHostileTests::endCase(qint64 peakBoundBytes, qint64 keptBoundBytes)
{
    m_probe->finish();
    QVERIFY2(m_backend.isRunning(), qPrintable(m_backend.output().right(2000)));
    const qint64 peak = m_backend.peakResidentBytes();
    QVERIFY2(peak < peakBoundBytes, qPrintable(QStringLiteral("peak memory %1 MiB, bound %2 MiB")
                                                    .arg(peak / MiB)
                                                    .arg(peakBoundBytes / MiB)));
    QVERIFY2(m_probe->answers() >= 1, "/health did not answer during the case");
    QVERIFY(!m_probe->failed());
    QVERIFY2(m_probe->slowestMs() < kHealthLimitMs,
             qPrintable(QStringLiteral("/health took %1 ms (of %2 answers)")
                            .arg(m_probe->slowestMs())
                            .arg(m_probe->answers())));
    m_probe.reset();
    // What the case used is given back to the system.
    const bool returned = waitUntil([&] { return m_backend.residentBytes() < m_idleBytes + keptBoundBytes; }, 5000);
    QVERIFY2(returned, qPrintable(QStringLiteral("still %1 MiB resident after the case (%2 MiB before)")
                                      .arg(m_backend.residentBytes() / MiB)
                                      .arg(m_idleBytes / MiB)));
}

void BackendHostileTests::hostileFilesAreAnsweredWithinBounds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // part of the error's message
    QTest::addColumn<qint64>("peakBound");

    const QString reader = QStringLiteral("/api/v1/reader/import");
    const QString sheets = QStringLiteral("/api/v1/sheets/import");
    // 31 KB packing 4,000 rows with one cell in the last column: 65 million slots if rows
    // are kept as lists up to their last cell.
    QTest::newRow("xlsx with one cell per row in the last column")
        << "xlsx-far-right" << sheets << "sparse.xlsx" << 422 << "far more rows and columns" << 300 * MiB;
    QTest::newRow("xlsx whose sheet is cut short")
        << "xlsx-cut" << sheets << "cut.xlsx" << 422 << "ends before it is complete" << 200 * MiB;
    // A million paragraphs opened and never closed (24 MB of XML in a 6 MB file).
    QTest::newRow("docx with a million unclosed elements")
        << "docx-unclosed" << reader << "unclosed.docx" << 422 << "levels deep" << 300 * MiB;
    QTest::newRow("docx whose body is cut short")
        << "docx-cut" << reader << "cut.docx" << 422 << "ends before it is complete" << 200 * MiB;
    // 19 MiB of empty lines: nineteen million records of nothing.
    QTest::newRow("csv of empty lines") << "csv-empty-lines" << sheets << "empty.csv" << 422
                                        << "more lines than a spreadsheet has rows" << 400 * MiB;
    QTest::newRow("text that mentions %PDF- near its start")
        << "txt-mentions-pdf" << reader << "notes.txt" << 201 << "" << 200 * MiB;
}

void BackendHostileTests::hostileFilesAreAnsweredWithinBounds()
{
    QFETCH(QString, kind);
    QFETCH(QString, endpoint);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(qint64, peakBound);

    const QByteArray data = hostileFile(kind);
    QVERIFY2(!data.isEmpty(), "the hostile file was not made");
    beginCase();
    const HttpResult result = m_http.upload(m_backend.url(endpoint + "?user_id=local"), name, data);
    QCOMPARE(result.status, status);
    if (status >= 400) {
        QCOMPARE(result.errorCode(), QStringLiteral("unreadable_file"));
        const QString text = result.object().value("error").toObject().value("message").toString();
        QVERIFY2(text.contains(message), qPrintable(text));
    }
    endCase(peakBound);
}

void BackendHostileTests::manyLargeFilesAtOnceStayBounded()
{
    // Eight 19 MB workbooks of real numbers analysed at once, with a tiny file imported
    // behind them: the large ones are read a few at a time, the tiny one does not wait for
    // them, and the service answers /health all along.
    const QByteArray large = hostileFile(QStringLiteral("csv-large"));
    QVERIFY(large.size() > 15 * MiB);
    QStringList ids;
    for (int i = 0; i < 8; ++i) {
        const HttpResult stored = m_http.upload(m_backend.url("/api/v1/sheets/import?user_id=local"),
                                                QStringLiteral("large-%1.csv").arg(i), large);
        QCOMPARE(stored.status, 201);
        ids << stored.object().value("id").toString();
    }
    QVERIFY(waitUntil([&] { return m_backend.residentBytes() < m_idleBytes + 96 * MiB; }, 5000));
    QNetworkAccessManager first, second; // six connections each
    beginCase();
    QList<QNetworkReply *> replies;
    for (int i = 0; i < ids.size(); ++i) {
        QNetworkRequest request(m_backend.url("/api/v1/sheets/inspect?user_id=local"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        replies << (i % 2 ? first : second)
                       .post(request, QJsonDocument(QJsonObject{{"file_id", ids[i]}}).toJson(QJsonDocument::Compact));
    }
    QVERIFY(waitUntil([&] { return m_backend.residentBytes() > m_idleBytes + 100 * MiB; }, 20000));
    HttpClient tiny;
    QElapsedTimer clock;
    clock.start();
    const HttpResult small = tiny.upload(m_backend.url("/api/v1/reader/import?user_id=local"), "tiny.txt", "hi");
    const qint64 tinyMs = clock.elapsed();
    QCOMPARE(small.status, 201);
    QVERIFY(waitForAll(replies, 120000));
    for (QNetworkReply *reply : std::as_const(replies)) {
        QCOMPARE(statusOf(reply), 200);
        QVERIFY(reply->readAll().contains("preview_text"));
        reply->deleteLater();
    }
    // The tiny file waited for none of the large ones (each takes seconds).
    QVERIFY2(tinyMs < 1000, qPrintable(QStringLiteral("the tiny file took %1 ms").arg(tinyMs)));
    endCase(1200 * MiB);
}

void BackendHostileTests::audioFasterThanRealTimeIsHeldBack()
{
    const QString id = createMeeting();
    QVERIFY(!id.isEmpty());
    Recording recording(m_backend.wsUrl("/api/v1/meetings/" + id + "/stream?user_id=local"));
    QVERIFY(waitUntil([&] { return recording.has("status", "recording"); }, 15000));
    beginCase();
    // Eight minutes of silence (16 MB), sent as fast as the connection takes it.
    const QByteArray frame(64 * 1024, '\0');
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 250; ++i)
        recording.socket.sendBinaryMessage(frame);
    waitUntil([] { return false; }, 5000);
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    const qint64 received =
        m_http.get(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).object().value("audio_bytes").toInteger();
    // At most a minute at once and twenty times real time after it, give or take one read
    // of the connection's buffer.
    const qint64 allowed = 32000 * (60 + 20 * seconds) + 2 * MiB;
    QVERIFY2(received <= allowed,
             qPrintable(QStringLiteral("%1 bytes taken in %2 s (allowed %3)").arg(received).arg(seconds).arg(allowed)));
    QVERIFY2(received > 32000 * 30, "the audio was not taken at all");
    QVERIFY2(recording.errorMessage().isEmpty(), qPrintable(recording.errorMessage()));
    // Gone without a stop: what was taken is transcribed and the meeting completes.
    recording.socket.abort();
    QVERIFY(waitUntil(
        [&] {
            return m_http.get(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).object().value("status")
                == QLatin1String("completed");
        },
        60000));
    endCase(400 * MiB);
}

void BackendHostileTests::liveStreamsAreLimitedAndGiveTheirMemoryBack()
{
    // The backend takes three recordings at once (QUILLORY_MAX_LIVE_STREAMS).
    beginCase();
    std::vector<std::unique_ptr<Recording>> recordings;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i) {
        const QString id = createMeeting();
        QVERIFY(!id.isEmpty());
        recordings.push_back(
            std::make_unique<Recording>(m_backend.wsUrl("/api/v1/meetings/" + id + "/stream?user_id=local")));
    }
    QVERIFY(waitUntil(
        [&] { return std::all_of(recordings.begin(), recordings.end(), [](auto &r) { return r->has("status", "recording"); }); },
        15000));
    // All three ready within a few seconds of asking.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("ready after %1 ms").arg(clock.elapsed())));
    const QString extraId = createMeeting();
    Recording extra(m_backend.wsUrl("/api/v1/meetings/" + extraId + "/stream?user_id=local"));
    QVERIFY(waitUntil([&] { return !extra.errorMessage().isEmpty(); }, 10000));
    QVERIFY2(extra.errorMessage().contains("already recording 3 meetings at once"), qPrintable(extra.errorMessage()));
    QVERIFY(!extra.has("status", "recording"));
    QVERIFY(waitUntil([&] { return extra.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));

    for (auto &recording : recordings) {
        recording->socket.sendBinaryMessage(QByteArray(32000, '\0'));
        recording->socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    }
    QVERIFY(waitUntil(
        [&] { return std::all_of(recordings.begin(), recordings.end(), [](auto &r) { return r->has("complete"); }); },
        20000));
    recordings.clear();
    // One recording fewer, a new one is taken again.
    Recording again(m_backend.wsUrl("/api/v1/meetings/" + extraId + "/stream?user_id=local"));
    QVERIFY(waitUntil([&] { return again.has("status", "recording"); }, 10000));
    again.socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));
    QVERIFY(waitUntil([&] { return again.has("complete"); }, 10000));
    again.socket.close();
    // Four recordings of about 90 MB each have come and gone; what stays is less than two.
    endCase(800 * MiB, 160 * MiB);
}

void BackendHostileTests::interruptedMeetingsLoseOnlyTheAudioTheyDidNotKeep()
{
    // Two meetings a crashed backend left recording, one keeping its audio; and a completed
    // meeting that keeps its audio too.
    BackendProcess crashed;
    QVERIFY2(crashed.start(), qPrintable(crashed.output()));
    HttpClient http;
    QStringList ids;
    for (const bool keep : {false, true, true}) {
        const HttpResult created = http.post(crashed.url("/api/v1/meetings?user_id=local"),
                                             {{"title", "Interrupted"}, {"consent_acknowledged", true},
                                              {"language", "en"}, {"keep_audio", keep}});
        ids << created.object().value("id").toString();
    }
    QVERIFY(!ids.contains(QString()));
    crashed.kill();
    {
        QSqlDatabase db = crashed.openDatabase(QStringLiteral("interrupted"));
        QVERIFY(db.isOpen());
        QSqlQuery update(db);
        QVERIFY(update.exec(
            QStringLiteral("UPDATE meetings SET status = 'recording' WHERE id IN ('%1', '%2')").arg(ids[0], ids[1])));
        QVERIFY(update.exec(QStringLiteral("UPDATE meetings SET status = 'completed' WHERE id = '%1'").arg(ids[2])));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("interrupted"));
    QDir().mkpath(crashed.dataDir() + "/audio");
    for (const QString &id : std::as_const(ids)) {
        QFile audio(crashed.dataDir() + "/audio/" + id + ".pcm");
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write(QByteArray(64000, '\1'));
    }
    QVERIFY2(crashed.start(), qPrintable(crashed.output()));
    QVERIFY(!QFile::exists(crashed.dataDir() + "/audio/" + ids[0] + ".pcm"));
    QVERIFY(QFile::exists(crashed.dataDir() + "/audio/" + ids[1] + ".pcm"));
    QVERIFY(QFile::exists(crashed.dataDir() + "/audio/" + ids[2] + ".pcm"));
    // The meetings themselves stay.
    for (const QString &id : std::as_const(ids))
        QCOMPARE(http.get(crashed.url("/api/v1/meetings/" + id + "?user_id=local")).status, 200);
}

QTEST_GUILESS_MAIN(BackendHostileTests)
#include "backend_hostile_tests.moc"
