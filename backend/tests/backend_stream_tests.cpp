// The meeting stream socket against the real executable: who may connect, the answer while
// no speech-to-text engine is configured, audio kept per meeting, and stop.
#include "backend_process.h"
#include "http_client.h"

#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

// One backend process, started in initTestCase, serves the whole class. Each test creates its own
// meeting where it needs one, so byte counts and audio files from one test cannot disturb another.
class BackendStreamTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusesUnknownStreams_data();
    void refusesUnknownStreams();
    void saysSpeechToTextIsMissingAndKeepsTheAudio();
    void droppedConnectionLeavesADraftMeetingAlone();

private:
    QString createMeeting(const QString &user = QStringLiteral("local"));
    // Takes the oldest received event off the list, waiting for one if the list is empty. On
    // timeout or a closed socket it returns an empty object, so the caller's comparison of "type"
    // fails instead of the test hanging.
    static QJsonObject nextEvent(QWebSocket &socket, QList<QJsonObject> &events, int timeoutMs = 5000);

    BackendProcess m_backend;
    HttpClient m_http;
};

QString BackendStreamTests::createMeeting(const QString &user)
{
    // If the request fails, the missing id turns into an empty string, and the failure shows later
    // in the test that uses it.
    return m_http
        .post(m_backend.url("/api/v1/meetings?user_id=" + user), {{"title", "Stream"}, {"consent_acknowledged", true}})
        .object()
        .value("id")
        .toString();
}

QJsonObject BackendStreamTests::nextEvent(QWebSocket &socket, QList<QJsonObject> &events, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop, which is what lets the textMessageReceived handler fill the list.
    // The list is tested first, so an event that arrived just before the server closed is still
    // delivered.
    while (events.isEmpty() && !deadline.hasExpired() && socket.state() != QAbstractSocket::UnconnectedState)
        QTest::qWait(10);
    return events.isEmpty() ? QJsonObject() : events.takeFirst();
}

void BackendStreamTests::initTestCase()
{
    m_backend.setEnv("QUILLORY_STT_ENGINE", "none");
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
}

void BackendStreamTests::cleanupTestCase()
{
    m_backend.stop();
}

void BackendStreamTests::refusesUnknownStreams_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("unknown meeting") << "/api/v1/meetings/nope/stream?user_id=local"
                                     << "nope";
    QTest::newRow("no user") << "/api/v1/meetings/{m}/stream"
                             << "user_id";
    QTest::newRow("other owner") << "/api/v1/meetings/{m}/stream?user_id=mallory"
                                 << "was not found";
    QTest::newRow("other path") << "/api/v1/somewhere"
                                << "no stream";
}

void BackendStreamTests::refusesUnknownStreams()
{
    QFETCH(QString, path);
    QFETCH(QString, messagePart);
    // Rows without {m} keep their path unchanged.
    path.replace(QStringLiteral("{m}"), createMeeting());

    QWebSocket socket;
    QList<QJsonObject> events;
    // Connected before open() so that an event sent straight after the handshake is not missed.
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&](const QString &m) { events.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
    socket.open(QUrl(m_backend.wsUrl(path)));
    const QJsonObject event = nextEvent(socket, events);
    QCOMPARE(event.value("type").toString(), QStringLiteral("error"));
    QVERIFY2(event.value("message").toString().contains(messagePart), qPrintable(event.value("message").toString()));
    // A refusal is an error event followed by a close from the server side; the client does not
    // close here.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
}

void BackendStreamTests::saysSpeechToTextIsMissingAndKeepsTheAudio()
{
    const QString id = createMeeting();
    QWebSocket socket;
    QList<QJsonObject> events;
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [&](const QString &m) { events.append(QJsonDocument::fromJson(m.toUtf8()).object()); });
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(m_backend.wsUrl("/api/v1/meetings/" + id + "/stream?user_id=local")));
    QVERIFY(connected.wait(5000));

    const QJsonObject error = nextEvent(socket, events);
    QCOMPARE(error.value("type").toString(), QStringLiteral("error"));
    // The message names the settings that turn speech-to-text on.
    const QString message = error.value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("Speech-to-text is not configured"))
                 && message.contains(QStringLiteral("QUILLORY_STT_ENGINE")),
             qPrintable(message));
    // Unlike a refused stream, this one stays open after the error, since audio can still be
    // stored without an engine.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

    // 16-bit PCM chunks as the recorder forwards them, with control messages in between.
    QByteArray audio;
    for (int chunk = 0; chunk < 5; ++chunk) {
        QByteArray pcm(3200, '\0');
        // Each chunk starts at a different value (0, 31, 62, 93, 124), so a lost, repeated or
        // swapped chunk changes the bytes compared below.
        for (int i = 0; i < pcm.size(); ++i)
            pcm[i] = char((chunk * 31 + i) & 0xff);
        audio += pcm;
        socket.sendBinaryMessage(pcm);
        socket.sendTextMessage(QStringLiteral("{\"type\":\"keepalive\"}"));
    }
    socket.sendTextMessage(QStringLiteral("not json at all"));
    socket.sendTextMessage(QStringLiteral("{\"type\":\"stop\"}"));

    // The next event must already be the status: neither the keepalives nor the unreadable text
    // may produce an answer of their own.
    const QJsonObject status = nextEvent(socket, events);
    QCOMPARE(status.value("type").toString(), QStringLiteral("status"));
    QCOMPARE(status.value("status").toString(), QStringLiteral("completed"));
    QCOMPARE(nextEvent(socket, events).value("type").toString(), QStringLiteral("complete"));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);

    const QJsonObject meeting = m_http.get(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).object();
    QCOMPARE(meeting.value("status").toString(), QStringLiteral("completed"));
    // Five chunks of 3200 bytes make 16000; text messages must not count.
    QCOMPARE(meeting.value("audio_bytes").toInteger(), audio.size());
    QFile file(m_backend.dataDir() + "/audio/" + id + ".pcm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), audio);
    file.close();

    // Deleting the meeting removes its audio.
    QCOMPARE(m_http.del(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).status, 200);
    QVERIFY(!QFile::exists(file.fileName()));
}

void BackendStreamTests::droppedConnectionLeavesADraftMeetingAlone()
{
    const QString id = createMeeting();
    {
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(m_backend.wsUrl("/api/v1/meetings/" + id + "/stream?user_id=local")));
        QVERIFY(connected.wait(5000));
        socket.sendBinaryMessage(QByteArray(640, '\x01'));
        // Gives the event loop time to send the frame, because abort() drops unsent data.
        QTest::qWait(100);
        socket.abort();
    }
    // Polled, because the client cannot tell when the backend has handled the dropped connection.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_http.get(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).object().value("audio_bytes").toInt(),
        640, 5000);
    // Without a stop message the meeting must not become completed, though its audio is kept.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/meetings/" + id + "?user_id=local")).object().value("status").toString(),
             QStringLiteral("draft"));
}

QTEST_GUILESS_MAIN(BackendStreamTests)
#include "backend_stream_tests.moc"
