// A shared backend with QUILLORY_AUTH=tokens, against the real executable: tokens made and
// revoked on the command line, every request and stream refused without a live token (with
// the error body, before any body is read), the token deciding whose data a request sees,
// and only hashes of the tokens in the database.
#include "backend_process.h"
#include "http_client.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>

// The tests share one running backend and its users, and Qt Test runs them in the order declared.
// Some results build on earlier ones: the user list expects dora from the row before it, and the
// database check counts on tokens issued by the tests above it. A new test that stores a meeting
// for Ben must not run before usersNeverSeeEachOthersData(), which expects him to have exactly
// one.
class BackendTokensTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandLineManagesUsers_data();
    void commandLineManagesUsers();
    void requestsWithoutALiveTokenAreRefused_data();
    void requestsWithoutALiveTokenAreRefused();
    void refusalComesBeforeTheBodyIsRead();
    void usersNeverSeeEachOthersData();
    void streamTakesItsUserFromTheToken();
    void revokedTokenIsRefusedAtOnceAndTheDataStays();
    void revokingATokenEndsItsRecordings();
    void catalogLabStaysOffOnASharedBackend();
    void databaseKeepsOnlyHashesOfTokens();
    void unknownAccessSettingStopsTheStart();

private:
    QString issue(const QString &name);
    static QByteArray bearer(const QString &token) { return "Bearer " + token.toLatin1(); }
    int storedMeetings();

    BackendProcess m_backend;
    HttpClient m_ana;
    HttpClient m_ben;
    QString m_anaToken;
    QString m_benToken;
    // Carol's token, revoked before the service starts. It is kept to show that a token that was
    // once good is refused.
    QString m_revokedToken;
};

// Runs the executable as a separate process on the database of m_backend, so it works both before
// the service starts and while it runs. Standard output holds the token and a line end, which is
// trimmed off. On failure the error text is logged and the result is no usable token, which the
// caller's next check brings to light.
QString BackendTokensTests::issue(const QString &name)
{
    const BackendProcess::CommandResult added = m_backend.command({"users", "add", name});
    if (added.exitCode != 0)
        qWarning() << added.err;
    return added.out.trimmed();
}

// Counts the meetings of all users straight from the database, so a row stored under any user is
// noticed. Returns -1 when the query fails.
int BackendTokensTests::storedMeetings()
{
    int count = -1;
    {
        // The connection and the query live in an inner block because removeDatabase() needs both
        // to be gone. Otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = m_backend.openDatabase(QStringLiteral("count"));
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM meetings")) && q.next())
            count = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

void BackendTokensTests::initTestCase()
{
    // Settings reach the executable through its environment, so they have to be in place before
    // the first command as well as before start().
    m_backend.setEnv(QStringLiteral("QUILLORY_AUTH"), QStringLiteral("tokens"));
    m_backend.setEnv(QStringLiteral("QUILLORY_STT_ENGINE"), QStringLiteral("none"));
    // Switched on as on a developer's machine: on a shared backend it stays off all the same.
    m_backend.setEnv(QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true"));
    // Tokens can be made before the service first runs: the command makes the database.
    m_anaToken = issue(QStringLiteral("ana"));
    // The "@" and "." make this a name that needs care elsewhere: it is written ben%40example.org
    // in a URL, and its dot is escaped in the pattern for the user list.
    m_benToken = issue(QStringLiteral("ben@example.org"));
    m_revokedToken = issue(QStringLiteral("carol"));
    QCOMPARE(m_backend.command({"users", "revoke", "carol"}).exitCode, 0);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
    // Sent with each request of this client from here on, so the tests need not name the token
    // again.
    m_ana.setDefaultHeader("Authorization", bearer(m_anaToken));
    m_ben.setDefaultHeader("Authorization", bearer(m_benToken));
}

// The backend is stopped first so that its output is complete. mid(22) skips "quillory_" (9
// characters), the id (12) and the dot (1), leaving the 43-character secret. Only the secret is
// looked for, so a token's id may appear in the log.
void BackendTokensTests::cleanupTestCase()
{
    m_backend.stop();
    // No token ever reaches the log.
    for (const QString &token : {m_anaToken, m_benToken, m_revokedToken})
        QVERIFY(!m_backend.output().contains(token.mid(22)));
}

void BackendTokensTests::commandLineManagesUsers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outPattern"); // standard output, as a regular expression
    QTest::addColumn<QString>("errPart");
    QTest::newRow("add prints only the token")
        << QStringList{"users", "add", "dora"} << 0 << "^quillory_[A-Za-z0-9_-]{12}\\.[A-Za-z0-9_-]{43}\\n$"
        << "not shown again";
    // Relies on the row above having made dora. Carol is still listed with 0 tokens, as revoking
    // leaves the user in place. A dot in the pattern does not match a line end, so each ".*" stays
    // within its own line.
    QTest::newRow("list") << QStringList{"users", "list"} << 0
                          << "^ana\\t1 token\\tsince [0-9T:.-]+Z\\nben@example\\.org\\t1 token.*\\ncarol\\t0 tokens.*"
                             "\\ndora\\t1 token"
                          << "";
    // A command that is understood but refused exits with 1, a wrong usage with 2. In both cases
    // standard output stays empty, so a script cannot take an error text for a token.
    QTest::newRow("a name that is no user id") << QStringList{"users", "add", "ana maria"} << 1 << "^$"
                                               << "only letters, digits";
    QTest::newRow("revoke an unknown user") << QStringList{"users", "revoke", "zoe"} << 1 << "^$"
                                            << "User zoe was not found";
    QTest::newRow("unknown action") << QStringList{"users", "remove", "ana"} << 2 << "^$"
                                    << "users add NAME";
}

// The pattern is searched for, not matched as a whole, which is why the rows anchor it with "^".
// An empty errPart is found in any text, so the list row asks nothing of standard error.
void BackendTokensTests::commandLineManagesUsers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outPattern);
    QFETCH(QString, errPart);
    const BackendProcess::CommandResult result = m_backend.command(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QRegularExpression(outPattern).match(result.out).hasMatch(), qPrintable(result.out));
    QVERIFY2(result.err.contains(errPart), qPrintable(result.err));
}

void BackendTokensTests::requestsWithoutALiveTokenAreRefused_data()
{
    QTest::addColumn<QByteArray>("authorization"); // empty: no header
    QTest::addColumn<QString>("code");
    QTest::newRow("no token") << QByteArray() << "token_required";
    // Has the shape of a real token, with an id of 12 and a secret of 43 characters, but was never
    // issued.
    QTest::newRow("unknown token") << QByteArray("Bearer quillory_AAAAAAAAAAAA.") + QByteArray(43, 'A')
                                   << "invalid_token";
    // This row and the next carry no value, and the test function fills them in by row name.
    // Renaming one without changing the test would send no header, and the answer would be
    // token_required instead of invalid_token.
    QTest::newRow("right id, wrong secret") << QByteArray() << "invalid_token"; // filled in below
    QTest::newRow("revoked token") << QByteArray() << "invalid_token";
    // A header that is present but not a Bearer token counts as invalid_token. token_required is
    // kept for requests with no header at all.
    QTest::newRow("another scheme") << QByteArray("Basic YW5hOnNlY3JldA==") << "invalid_token";
    QTest::newRow("bare token") << QByteArray("quillory_AAAAAAAAAAAA.x") << "invalid_token";
}

void BackendTokensTests::requestsWithoutALiveTokenAreRefused()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QString, code);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The last character is swapped for 'A', or for 'B' if it already is 'A', so the secret always
    // differs while the id stays right.
    if (tag == QLatin1String("right id, wrong secret"))
        authorization = bearer(m_anaToken.chopped(1) + (m_anaToken.endsWith(QLatin1Char('A')) ? 'B' : 'A'));
    else if (tag == QLatin1String("revoked token"))
        authorization = bearer(m_revokedToken);
    QHash<QByteArray, QByteArray> headers{{"Content-Type", "application/json"}};
    if (!authorization.isEmpty())
        headers.insert("Authorization", authorization);

    // Taken before the requests and compared after them, so that a POST which answers 401 but
    // stores its meeting all the same is caught.
    const int meetingsBefore = storedMeetings();
    HttpClient anonymous;
    // The requests name an existing user in user_id, which must not stand in for a token. The
    // health check is refused too, and an unknown path answers 401 rather than 404.
    const QList<QPair<QByteArray, QString>> requests{{"GET", "/health"},
                                                     {"GET", "/api/v1/meetings?user_id=ana"},
                                                     {"POST", "/api/v1/meetings?user_id=ana"},
                                                     {"GET", "/api/v1/personal-apps?user_id=ana"},
                                                     {"GET", "/api/v1/no-such-endpoint"}};
    for (const auto &[method, path] : requests) {
        const HttpResult result =
            anonymous.send(method, m_backend.url(path),
                           method == "POST" ? QByteArray(R"({"title":"sneaked in"})") : QByteArray(), headers);
        QCOMPARE(result.status, 401);
        QCOMPARE(result.errorCode(), code);
        QVERIFY(!result.object().value("error").toObject().value("message").toString().isEmpty());
        // A 401 answer has to name the scheme the client should use, which HTTP does in this
        // header.
        QVERIFY(result.headers.value("www-authenticate").startsWith("Bearer realm=\"quillory\""));
    }
    // Compared here, before Ana makes the meeting for the stream below, which would raise the
    // count.
    QCOMPARE(storedMeetings(), meetingsBefore);

    // The meeting stream: the upgrade is refused before it is a WebSocket.
    const QString meeting =
        m_ana.post(m_backend.url("/api/v1/meetings"), {{"title", "Stream"}}).object().value("id").toString();
    QNetworkRequest request(QUrl(m_backend.wsUrl("/api/v1/meetings/" + meeting + "/stream?user_id=ana")));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QWebSocket socket;
    bool connected = false;
    connect(&socket, &QWebSocket::connected, this, [&] { connected = true; });
    // The overload is spelled out because error is also the name of a getter in QWebSocket. A
    // refused upgrade arrives as this signal, and connected is never emitted.
    QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    socket.open(request);
    QVERIFY(failed.wait(5000));
    QVERIFY(!connected);
}

// Uses a plain socket because an HTTP client would send the body along with the head.
void BackendTokensTests::refusalComesBeforeTheBodyIsRead()
{
    // Only the head of a large upload is sent: the answer comes without the body.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_backend.port());
    QVERIFY(socket.waitForConnected(5000));
    // Announces 15,000,000 bytes and sends none. A server that waited for the body would give no
    // answer before the 5 second deadline.
    socket.write("POST /api/v1/reader/import HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 15000000\r\n\r\n");
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    // Reads on until the blank line after the headers is followed by "{", the start of the error
    // body, or until the deadline. The status line alone may arrive first. Each wait blocks for at
    // most 200 ms.
    while (!answer.contains("\r\n\r\n{") && !deadline.hasExpired()) {
        socket.waitForReadyRead(200);
        answer += socket.readAll();
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 401"), answer.constData());
    QVERIFY(answer.contains("token_required"));
}

// Ana stores a meeting, a tool and a file, then Ben tries to reach each of them by list, by id and
// through another endpoint. At the end Ana's records are read again to show that his attempts
// changed nothing.
void BackendTokensTests::usersNeverSeeEachOthersData()
{
    // A user_id parameter naming someone else is ignored: the token decides.
    const HttpResult meeting =
        m_ana.post(m_backend.url("/api/v1/meetings?user_id=ben%40example.org"), {{"title", "Ana's budget"}});
    QCOMPARE(meeting.status, 201);
    const QString meetingId = meeting.object().value("id").toString();
    QCOMPARE(meeting.object().value("user_id").toString(), QStringLiteral("ana"));
    const HttpResult tool = m_ana.post(m_backend.url("/api/v1/personal-apps"),
                                       {{"name", "Ana's tool"}, {"system_instruction", "Be brief."}});
    QCOMPARE(tool.status, 201);
    const QString toolId = tool.object().value("id").toString();
    const HttpResult upload = m_ana.upload(m_backend.url("/api/v1/reader/import"), "ana.txt", "Ana's contract.");
    QCOMPARE(upload.status, 201);
    const QString uploadId = upload.object().value("id").toString();
    // Ben's only meeting, so that a list of exactly one entry below proves both that he sees his
    // own and that he does not see Ana's.
    QCOMPARE(m_ben.post(m_backend.url("/api/v1/meetings"), {{"title", "Ben's review"}}).status, 201);

    // Ben's lists hold only his own, whatever user_id he names.
    for (const QString &query : {QString(), QStringLiteral("?user_id=ana")}) {
        const QJsonArray bens = m_ben.get(m_backend.url("/api/v1/meetings" + query)).array();
        QCOMPARE(bens.size(), 1);
        QCOMPARE(bens.first().toObject().value("title").toString(), QStringLiteral("Ben's review"));
        QVERIFY(m_ben.get(m_backend.url("/api/v1/personal-apps" + query)).object().value("apps").toArray().isEmpty());
    }
    // ... and none of Ana's records answers him, for reading, changing or deleting.
    const QList<QPair<QByteArray, QString>> foreign{
        {"GET", "/api/v1/meetings/" + meetingId},
        {"PATCH", "/api/v1/meetings/" + meetingId},
        {"DELETE", "/api/v1/meetings/" + meetingId + "?user_id=ana"},
        {"GET", "/api/v1/meetings/" + meetingId + "/notes"},
        {"GET", "/api/v1/personal-apps/" + toolId},
        {"DELETE", "/api/v1/personal-apps/" + toolId},
        {"GET", "/api/v1/files/" + uploadId},
        {"GET", "/api/v1/files/" + uploadId + "?user_id=ana"},
    };
    for (const auto &[method, path] : foreign) {
        const HttpResult result = m_ben.send(method, m_backend.url(path),
                                             method == "PATCH" ? QByteArray(R"({"title":"mine now"})") : QByteArray(),
                                             {{"Content-Type", "application/json"}});
        // The answer is 404 and not 403, so that Ben does not learn that a record with this id
        // exists.
        QVERIFY2(result.status == 404, qPrintable(method + ' ' + path + ": " + QString::number(result.status)));
    }
    // Here the id travels in the body instead of the path, so the owner has to be checked where
    // the file is looked up too.
    const HttpResult summarise =
        m_ben.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", uploadId}, {"length", "short"}});
    QCOMPARE(summarise.status, 404);

    // Ana's data is whole and hers.
    QCOMPARE(m_ana.get(m_backend.url("/api/v1/meetings/" + meetingId)).object().value("title").toString(),
             QStringLiteral("Ana's budget"));
    QCOMPARE(m_ana.get(m_backend.url("/api/v1/personal-apps/" + toolId)).status, 200);
    // The unchanged bytes are compared, not just the status.
    QCOMPARE(m_ana.get(m_backend.url("/api/v1/files/" + uploadId)).body, QByteArray("Ana's contract."));
}

void BackendTokensTests::streamTakesItsUserFromTheToken()
{
    const QString meeting =
        m_ana.post(m_backend.url("/api/v1/meetings"), {{"title", "Live"}}).object().value("id").toString();
    // Opens a stream to the same meeting with the given token and collects its events. The caller
    // owns the returned socket. The list is captured by reference, so it has to outlive the
    // socket: each list is declared before its unique_ptr and is therefore destroyed after it.
    auto open = [&](const QString &token, QList<QJsonObject> &events) {
        auto *socket = new QWebSocket;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [&events](const QString &text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
        QNetworkRequest request(QUrl(m_backend.wsUrl("/api/v1/meetings/" + meeting + "/stream?user_id=ana")));
        request.setRawHeader("Authorization", bearer(token));
        socket->open(request);
        return socket;
    };
    // Ben names Ana in user_id, but his token makes him Ben: the meeting is not his.
    QList<QJsonObject> bensEvents;
    std::unique_ptr<QWebSocket> bens(open(m_benToken, bensEvents));
    // Ben's token is valid, so unlike a request without a live token he gets a WebSocket. The
    // refusal comes as an error event on it, worded as if the meeting did not exist.
    QTRY_VERIFY_WITH_TIMEOUT(!bensEvents.isEmpty(), 5000);
    QCOMPARE(bensEvents.first().value("type").toString(), QStringLiteral("error"));
    QVERIFY(bensEvents.first().value("message").toString().contains(QStringLiteral("was not found")));

    QList<QJsonObject> anasEvents;
    std::unique_ptr<QWebSocket> anas(open(m_anaToken, anasEvents));
    // The audio and the stop message are sent only once the connection is up.
    QTRY_VERIFY_WITH_TIMEOUT(anas->state() == QAbstractSocket::ConnectedState, 5000);
    anas->sendBinaryMessage(QByteArray(32000, '\0'));
    anas->sendTextMessage(QStringLiteral(R"({"type":"stop"})"));
    // Waits for the last event to be "complete", since others may come before it. The meeting is
    // read straight afterwards, so it has to be stored as completed by the time this event is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(!anasEvents.isEmpty() && anasEvents.last().value("type") == QLatin1String("complete"),
                             10000);
    const QJsonObject stored = m_ana.get(m_backend.url("/api/v1/meetings/" + meeting)).object();
    QCOMPARE(stored.value("status").toString(), QStringLiteral("completed"));
    // All 32,000 bytes sent above are counted, so nothing was lost between the last audio and the
    // stop.
    QCOMPARE(stored.value("audio_bytes").toInt(), 32000);
}

void BackendTokensTests::revokedTokenIsRefusedAtOnceAndTheDataStays()
{
    // A user of her own, so that the tokens of Ana and Ben stay valid for the other tests.
    HttpClient eve;
    const QString first = issue(QStringLiteral("eve"));
    eve.setDefaultHeader("Authorization", bearer(first));
    QCOMPARE(eve.post(m_backend.url("/api/v1/meetings"), {{"title", "Eve's plan"}}).status, 201);

    // Revoked while the service runs (possibly by another machine): the next request fails.
    const BackendProcess::CommandResult revoked = m_backend.command({"users", "revoke", "eve"});
    QCOMPARE(revoked.exitCode, 0);
    QCOMPARE(revoked.out.trimmed(), QStringLiteral("Revoked 1 token of eve."));
    // The same client with the same header that got a 201 above, so only the revoking can explain
    // the refusal.
    const HttpResult refused = eve.get(m_backend.url("/api/v1/meetings"));
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.errorCode(), QStringLiteral("invalid_token"));

    // A new token for the same user sees what the old one stored.
    HttpClient again;
    again.setDefaultHeader("Authorization", bearer(issue(QStringLiteral("eve"))));
    const QJsonArray meetings = again.get(m_backend.url("/api/v1/meetings")).array();
    // Exactly one meeting, as the refused request added nothing and the data belongs to the user
    // name, not to the token.
    QCOMPARE(meetings.size(), 1);
    QCOMPARE(meetings.first().toObject().value("title").toString(), QStringLiteral("Eve's plan"));
}

void BackendTokensTests::revokingATokenEndsItsRecordings()
{
    HttpClient fay;
    const QString token = issue(QStringLiteral("fay"));
    fay.setDefaultHeader("Authorization", bearer(token));
    const QString meeting =
        fay.post(m_backend.url("/api/v1/meetings"), {{"title", "Fay's call"}}).object().value("id").toString();
    // Without an id the stream address would be wrong, and the failure would look like a problem
    // with the token.
    QVERIFY(!meeting.isEmpty());
    QNetworkRequest request(QUrl(m_backend.wsUrl("/api/v1/meetings/" + meeting + "/stream")));
    request.setRawHeader("Authorization", bearer(token));
    QWebSocket socket;
    QStringList errors;
    // Only error events are kept. They arrive while the waits below run the event loop.
    connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
        const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
        if (event.value("type").toString() == QLatin1String("error"))
            errors << event.value("message").toString();
    });
    // Both spies are attached before open(), so neither signal can be missed.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    socket.open(request);
    QVERIFY(connected.wait(5000));
    socket.sendBinaryMessage(QByteArray(3200, '\0'));
    // Still open a while later: only the token's end ends it.
    QVERIFY(!closed.wait(2500));

    // The command runs in another process, so the service has to notice the change while the
    // stream is open and sends no further request. Hence the wait of up to 10 seconds.
    QCOMPARE(m_backend.command({"users", "revoke", "fay"}).exitCode, 0);
    QVERIFY2(closed.wait(10000), "the recording went on after its token was revoked");
    // The client must also be told why: some error event before the close has to mention the
    // revoking, so that it does not look like a lost connection.
    QVERIFY2(std::any_of(errors.begin(), errors.end(), [](const QString &m) { return m.contains("revoked"); }),
             qPrintable(errors.join(" | ")));
}

void BackendTokensTests::catalogLabStaysOffOnASharedBackend()
{
    // Its edits would change the built-in tools of every user.
    const HttpResult lab = m_ana.get(m_backend.url("/api/v1/dev/catalog"));
    // Ana's token is good, so this is 403 and not 401. initTestCase() set DEV_CATALOG_LAB to true,
    // which shows that this setting alone is not enough here.
    QCOMPARE(lab.status, 403);
    QCOMPARE(lab.errorCode(), QStringLiteral("catalog_lab_disabled"));
    QVERIFY(lab.object().value("error").toObject().value("message").toString().contains("DEV_CATALOG_LAB_SHARED"));
    const QJsonObject status = m_ana.get(m_backend.url("/api/v1/status")).object();
    // The default of true makes a missing field fail the check, instead of passing as switched
    // off.
    QCOMPARE(status.value("dev_catalog_lab").toObject().value("enabled").toBool(true), false);
}

void BackendTokensTests::databaseKeepsOnlyHashesOfTokens()
{
    QSqlDatabase db = m_backend.openDatabase(QStringLiteral("tokens"));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM access_tokens")));
        int rows = 0;
        bool anaFound = false;
        // A token is "quillory_", the id, a dot and the secret. The id finds the row and may be
        // stored as it is; the secret may appear only as its hash.
        const QString secret = m_anaToken.section(QLatin1Char('.'), 1);
        const QString id = m_anaToken.section(QLatin1Char('.'), 0, 0).mid(int(qstrlen("quillory_")));
        // The hash is taken over the secret's text as it stands in the token, not over decoded
        // bytes, and compared as lower-case hex.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(secret.toLatin1(), QCryptographicHash::Sha256).toHex());
        while (q.next()) {
            ++rows;
            // Looks through whatever columns the table has, so a column added later is covered
            // without a change here.
            for (int column = 0; column < q.record().count(); ++column)
                QVERIFY(!q.value(column).toString().contains(secret));
            if (q.value(QStringLiteral("id")).toString() == id) {
                anaFound = true;
                QCOMPARE(q.value(QStringLiteral("secret_hash")).toString(), hash);
            }
        }
        // By now ana, ben and dora each have a live token and eve has her second one, so there are
        // at least four rows whether or not revoked ones are kept.
        QVERIFY(rows >= 4);
        // Without this, the comparison of the hash could be skipped without notice if no row had
        // Ana's id.
        QVERIFY(anaFound);
    }
    db.close();
    // Drops this handle on the connection, as removeDatabase() needs it unused. The query is
    // already gone with the block above.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("tokens"));
}

void BackendTokensTests::unknownAccessSettingStopsTheStart()
{
    // A misspelt setting must not leave a shared backend open to everyone.
    BackendProcess misconfigured;
    misconfigured.setEnv(QStringLiteral("QUILLORY_AUTH"), QStringLiteral("token"));
    // The start itself has to fail, with the reason in the output. "token" differs from the
    // accepted "tokens" by a single letter, and falling back to no access control would go
    // unnoticed.
    QVERIFY(!misconfigured.start());
    QVERIFY2(misconfigured.output().contains(QStringLiteral("QUILLORY_AUTH must be \"tokens\"")),
             qPrintable(misconfigured.output()));
}

// Needs no display: it sets up a QCoreApplication, whose event loop the WebSocket tests depend on.
QTEST_GUILESS_MAIN(BackendTokensTests)
#include "backend_tokens_tests.moc"
