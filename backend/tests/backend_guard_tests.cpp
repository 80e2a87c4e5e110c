// What a web page in the user's browser, or a hostile client or model server, cannot make
// the real executable do: requests from pages (foreign Origin, a rebound Host name, form and
// text bodies) are refused before they act, bodies over the limit are refused before they
// are read, and a model server's answer is read only up to a limit.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// One HTTP response read off a raw connection.
struct RawResponse {
    // An accepted WebSocket handshake gives 101 here.
    int status = 0; // 0: none arrived
    // Status line and header lines, without the blank line that ends them.
    QByteArray head;
    QByteArray body;
    // Reads error.code from a JSON body. A body that is not JSON, or has no such member, gives an
    // empty string, so rows that expect acceptance can compare against "".
    QString errorCode() const
    {
        return QJsonDocument::fromJson(body).object().value("error").toObject().value("code").toString();
    }
};

// Writes `request` exactly as given and reads one response: its head and as much body as
// its Content-Length names (a 101 has none). Ends early when the server closes.
RawResponse exchange(quint16 port, const QByteArray &request, int timeoutMs = 15000)
{
    // A raw socket connects to the IPv4 loopback address whatever the request's Host line says, so
    // a test can claim a foreign name and still reach the backend.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A default response has status 0, which matches no expected status, so a failed connection
    // shows up as a failed comparison in the caller.
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray received;
    RawResponse response;
    QEventLoop loop;
    // Parses everything received so far from the start and fills `response` as a side effect, so
    // it can run again after each read. It returns true once the head and the declared body are
    // there.
    const auto complete = [&] {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        response.head = received.left(headEnd);
        // In "HTTP/1.1 403 Forbidden" the first 9 characters are "HTTP/1.1 ", so the three from
        // index 9 are "403".
        response.status = response.head.mid(9, 3).toInt();
        qsizetype length = 0;
        // Header names are case-insensitive, hence toLower. "content-length:" is 15 characters
        // long, and trimmed() also drops the "\r" that splitting on "\n" leaves behind.
        for (const QByteArray &line : response.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // mid() stops at the end of what has arrived, so an incomplete body is kept as far as it
        // goes. Without a Content-Length the length stays 0 and the body stays empty.
        response.body = received.mid(headEnd + 4, length);
        // The 4 is the size of the "\r\n\r\n" separator. With headEnd 100 and a length of 20, the
        // response is complete once 124 bytes are in.
        return response.status == 101 || received.size() - headEnd - 4 >= length;
    };
    // The handlers are connected before the request is written, and they run while the loop below
    // does.
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        if (complete())
            loop.quit();
    });
    // A server may refuse and close without sending a full body; this ends the wait at once
    // instead of at the timeout.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timeout still pending when the function returns
    // is dropped with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    socket.write(request);
    loop.exec();
    // Picks up bytes still buffered when the loop was ended by a disconnect or by the timeout.
    received += socket.readAll();
    // The call matters for its side effect too: it parses the bytes just added. A response whose
    // head arrived is returned even if its body is short; without a head the result is status 0.
    if (!complete() && response.head.isEmpty())
        return {};
    return response;
}

// Builds the request text by hand, so that a test decides the exact Host, Origin and Content-Type
// lines, including leaving them out.
QByteArray requestText(const QByteArray &method, const QByteArray &path, const QByteArray &host,
                       const QList<QByteArray> &headers, const QByteArray &body)
{
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\n";
    // Null and empty differ here: a default-constructed QByteArray leaves the Host line out, while
    // an empty but non-null one would send "Host: " with no name.
    if (!host.isNull())
        text += "Host: " + host + "\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    // A POST declares its length even when it is 0; a GET without a body sends no Content-Length.
    // The length is always the true one, so tests that need a false or missing length build their
    // request themselves.
    if (!body.isEmpty() || method == "POST")
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The extra "\r\n" is the empty line that ends the head; without it the server would keep
    // waiting for more headers.
    return text + "\r\n" + body;
}

const QByteArray kJson = "Content-Type: application/json";
// One file part, delimited by the boundary "f". It parses only with a Content-Type that names the
// same boundary, as the multipart rows do.
const QByteArray kForm =
    "--f\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nsecret\r\n--f--\r\n";

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a matching _data function
// once per row. The tests share one backend and one fake model server, so whatever a test changes
// there must be put back or measured relative to its start.
class BackendGuardTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestsFromWebPagesAreRefused_data();
    void requestsFromWebPagesAreRefused();
    void deploymentsNameTheirHosts();
    void webSocketsFromWebPagesAreRefused_data();
    void webSocketsFromWebPagesAreRefused();
    void oversizeBodiesAreRefusedBeforeTheyArrive_data();
    void oversizeBodiesAreRefusedBeforeTheyArrive();
    void oversizeModelAnswersAreRefused();
    void endlessModelAnswersAreCutOff();
    void modelTextHoldsOnlyWholeCharacters();

private:
    // Counts the files directly in the data directory's "files" folder. A folder that does not
    // exist yet counts as 0, so the check also works before the first upload.
    qsizetype storedFiles() const { return QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size(); }

    // Declared before the backend, so it is destroyed after it.
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
};

void BackendGuardTests::initTestCase()
{
    // The model server must be listening before the backend starts, since its URL is handed over
    // through the environment of the new process.
    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    // On failure the message is the backend's own output, which tells more than a bare false.
    QVERIFY2(m_backend.start({QStringLiteral("--quiet")}), qPrintable(m_backend.output()));
}

void BackendGuardTests::cleanupTestCase()
{
    m_backend.stop();
}

void BackendGuardTests::requestsFromWebPagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("host"); // "{port}" is replaced; a null array sends no Host
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code"); // empty: accepted

    const QByteArray echo = "/api/v1/echo";
    // Running this app calls the model, so a refused request can be checked by the fake server's
    // request count staying the same.
    const QByteArray execute = "/api/v1/apps/polish/execute";
    // An accepted import stores a file, which is what storedFiles() watches.
    const QByteArray import = "/api/v1/reader/import";
    const QByteArray message = R"({"message":"hi"})";
    const QByteArray run = R"({"inputs":{"text":"spend tokens"}})";
    // The port is known only at run time, so the rows carry a placeholder that the test function
    // fills in.
    const QByteArray loopback = "127.0.0.1:{port}";
    // The boundary must stay the same as the one in kForm.
    const QByteArray multipart = "Content-Type: multipart/form-data; boundary=f";

    // What the desktop client sends.
    QTest::newRow("desktop client") << QByteArray("POST") << echo << loopback << QList<QByteArray>{kJson} << message
                                    << 200 << "";
    // Shows that multipart is accepted where an upload is expected, so the multipart refusals
    // further down come from the endpoint, the Host or the Origin.
    QTest::newRow("desktop upload") << QByteArray("POST") << import << loopback << QList<QByteArray>{multipart} << kForm
                                    << 201 << "";
    QTest::newRow("json with a charset") << QByteArray("POST") << echo << loopback
                                         << QList<QByteArray>{"Content-Type: application/json; charset=utf-8"}
                                         << message << 200 << "";
    QTest::newRow("localhost") << QByteArray("POST") << echo << QByteArray("localhost:{port}")
                               << QList<QByteArray>{kJson} << message << 200 << "";
    // Host names compare without regard to case.
    QTest::newRow("localhost in capitals") << QByteArray("POST") << echo << QByteArray("LocalHost:{port}")
                                           << QList<QByteArray>{kJson} << message << 200 << "";
    QTest::newRow("ipv6 loopback") << QByteArray("POST") << echo << QByteArray("[::1]:{port}")
                                   << QList<QByteArray>{kJson} << message << 200 << "";
    // A Host without a port is accepted, even though the backend does not listen on port 80.
    QTest::newRow("host without port") << QByteArray("GET") << QByteArray("/health") << QByteArray("127.0.0.1")
                                       << QList<QByteArray>{} << QByteArray() << 200 << "";
    // The Origin's port differs from the backend's: a loopback origin is accepted on another port
    // too.
    QTest::newRow("page served from loopback")
        << QByteArray("POST") << echo << loopback << QList<QByteArray>{kJson, "Origin: http://localhost:5173"}
        << message << 200 << "";

    // A page's form or text request needs no permission from the browser.
    QTest::newRow("text body") << QByteArray("POST") << execute << loopback
                               << QList<QByteArray>{"Content-Type: text/plain"} << run << 415
                               << "unsupported_media_type";
    QTest::newRow("form body") << QByteArray("POST") << echo << loopback
                               << QList<QByteArray>{"Content-Type: application/x-www-form-urlencoded"}
                               << QByteArray("message=hi") << 415 << "unsupported_media_type";
    // The body is valid JSON and only the declared type is wrong, so the refusal must come from
    // the header and not from a parse error.
    QTest::newRow("multipart body to a JSON endpoint")
        << QByteArray("POST") << execute << loopback << QList<QByteArray>{multipart} << run << 415
        << "unsupported_media_type";
    // Guards against searching the header for "application/json": the media type is the part
    // before the semicolon, here text/plain.
    QTest::newRow("json type as a parameter")
        << QByteArray("POST") << execute << loopback << QList<QByteArray>{"Content-Type: text/plain; application/json"}
        << run << 415 << "unsupported_media_type";
    QTest::newRow("body without a type") << QByteArray("POST") << execute << loopback << QList<QByteArray>{} << run
                                         << 415 << "unsupported_media_type";

    // A page on another site, or one whose name was rebound to 127.0.0.1.
    QTest::newRow("foreign origin") << QByteArray("POST") << execute << loopback
                                    << QList<QByteArray>{kJson, "Origin: https://evil.example"} << run << 403
                                    << "origin_not_allowed";
    // The upload is otherwise the same as the accepted one, so the Origin alone causes the 403.
    QTest::newRow("foreign origin uploading")
        << QByteArray("POST") << import << loopback << QList<QByteArray>{multipart, "Origin: https://evil.example"}
        << kForm << 403 << "origin_not_allowed";
    // Browsers send the literal text "null" for origins they keep opaque, such as a sandboxed
    // frame, so it must not be read as no Origin at all.
    QTest::newRow("opaque origin") << QByteArray("POST") << execute << loopback
                                   << QList<QByteArray>{kJson, "Origin: null"} << run << 403 << "origin_not_allowed";
    QTest::newRow("origin named like loopback")
        << QByteArray("POST") << execute << loopback
        << QList<QByteArray>{kJson, "Origin: http://127.0.0.1.evil.example:{port}"} << run << 403
        << "origin_not_allowed";
    // Reads need the Host check as well: to the browser a rebound page is same-origin with the
    // backend, so it could read the answer, and a GET may carry no Origin.
    QTest::newRow("rebound host reading")
        << QByteArray("GET") << QByteArray("/api/v1/personal-apps?user_id=local") << QByteArray("evil.example:{port}")
        << QList<QByteArray>{kJson} << QByteArray() << 403 << "host_not_allowed";
    QTest::newRow("rebound host writing") << QByteArray("POST") << execute << QByteArray("evil.example:{port}")
                                          << QList<QByteArray>{kJson} << run << 403 << "host_not_allowed";
    QTest::newRow("rebound host uploading") << QByteArray("POST") << import << QByteArray("evil.example")
                                            << QList<QByteArray>{multipart} << kForm << 403 << "host_not_allowed";
    // The same prefix trap as for origins, this time in the Host name.
    QTest::newRow("host under a loopback name")
        << QByteArray("GET") << QByteArray("/api/v1/personal-apps?user_id=local")
        << QByteArray("localhost.evil.example:{port}") << QList<QByteArray>{} << QByteArray() << 403
        << "host_not_allowed";
    // The null host makes requestText leave the line out; a missing Host is refused like a foreign
    // one.
    QTest::newRow("no host") << QByteArray("GET") << QByteArray("/api/v1/personal-apps?user_id=local") << QByteArray()
                             << QList<QByteArray>{} << QByteArray() << 403 << "host_not_allowed";
}

void BackendGuardTests::requestsFromWebPagesAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, host);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    const QByteArray port = QByteArray::number(m_backend.port());
    // QFETCH made local copies, so replacing in place does not alter the table.
    host.replace("{port}", port);
    for (QByteArray &header : headers)
        header.replace("{port}", port);

    // Taken anew for each row, because accepted rows before this one may have stored files in the
    // shared backend.
    const qsizetype modelCalls = m_llm.requests.size();
    const qsizetype files = storedFiles();
    const RawResponse response = exchange(m_backend.port(), requestText(method, path, host, headers, body));
    QCOMPARE(response.status, status);
    QCOMPARE(response.errorCode(), code);
    if (!code.isEmpty()) {
        // Refused before anything happened.
        QCOMPARE(m_llm.requests.size(), modelCalls);
        // A status of 403 or 415 alone would not show this: the backend could have stored the
        // upload first and refused afterwards.
        QCOMPARE(storedFiles(), files);
    }
}

void BackendGuardTests::deploymentsNameTheirHosts()
{
    // A separate process, because the allowed hosts come from its environment and the shared
    // backend must keep its default.
    BackendProcess deployed;
    deployed.setEnv(QStringLiteral("QUILLORY_ALLOWED_HOSTS"), QStringLiteral("quillory.example.com, 10.1.2.3"));
    QVERIFY2(deployed.start({QStringLiteral("--quiet")}), qPrintable(deployed.output()));
    // Returns just the status; 0 means that no response arrived.
    const auto status = [&](const QByteArray &host, const QList<QByteArray> &headers) {
        return exchange(deployed.port(), requestText("POST", "/api/v1/echo", host, headers, R"({"message":"hi"})"))
            .status;
    };
    QCOMPARE(status("quillory.example.com", {kJson}), 200);
    // Case and port are ignored in the comparison, and an Origin that names an allowed host is
    // accepted along with it.
    QCOMPARE(status("Quillory.Example.com:443", {kJson, "Origin: https://quillory.example.com"}), 200);
    // The second list entry follows a comma and a space, so this also shows that the space is not
    // taken as part of the name.
    QCOMPARE(status("10.1.2.3:8765", {kJson}), 200);
    // Naming hosts adds to the loopback names and does not replace them.
    QCOMPARE(status("127.0.0.1:" + QByteArray::number(deployed.port()), {kJson}), 200);
    QCOMPARE(status("evil.example", {kJson}), 403);
    // An allowed Host does not excuse a foreign Origin; both must pass.
    QCOMPARE(status("quillory.example.com", {kJson, "Origin: https://evil.example"}), 403);
    // Entries match whole names, so allowing a domain does not allow its subdomains.
    QCOMPARE(status("www.quillory.example.com", {kJson}), 403);
}

void BackendGuardTests::webSocketsFromWebPagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin"); // empty: none, as the desktop client sends
    QTest::addColumn<int>("status");
    QTest::newRow("desktop client") << QByteArray("127.0.0.1:{port}") << QByteArray() << 101;
    QTest::newRow("page served from loopback")
        << QByteArray("localhost:{port}") << QByteArray("http://localhost:{port}") << 101;
    QTest::newRow("foreign origin") << QByteArray("127.0.0.1:{port}") << QByteArray("https://evil.example") << 403;
    QTest::newRow("opaque origin") << QByteArray("127.0.0.1:{port}") << QByteArray("null") << 403;
    // Host and Origin agree here, as they would for a rebound page. Comparing the two with each
    // other would accept it; the name itself has to be refused.
    QTest::newRow("rebound host") << QByteArray("evil.example:{port}") << QByteArray("http://evil.example:{port}")
                                  << 403;
}

void BackendGuardTests::webSocketsFromWebPagesAreRefused()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    const QByteArray port = QByteArray::number(m_backend.port());
    host.replace("{port}", port);
    origin.replace("{port}", port);
    // The headers a WebSocket opening handshake needs. They are valid in every row, so a 403 can
    // come only from the Host or the Origin.
    QList<QByteArray> headers{"Upgrade: websocket", "Connection: Upgrade",
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"};
    // An empty value means no header at all, which is not the same as sending an empty Origin.
    if (!origin.isEmpty())
        headers << "Origin: " + origin;
    const RawResponse response =
        exchange(m_backend.port(), requestText("GET", "/api/v1/meetings/none/stream?user_id=local", host, headers, {}));
    QCOMPARE(response.status, status);
    // When Host and Origin are both foreign, the Host is reported: the evil.example row expects
    // host_not_allowed, while the two refused rows with a loopback Host expect origin_not_allowed.
    if (status != 101)
        QCOMPARE(response.errorCode(),
                 QString::fromLatin1(origin.isEmpty() || host.startsWith("evil") ? "host_not_allowed"
                                                                                 : "origin_not_allowed"));
}

void BackendGuardTests::oversizeBodiesAreRefusedBeforeTheyArrive_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("sent"); // the part of the body sent before the answer is due
    // One chunk in HTTP chunked coding: the size in hex (65536 is 10000), the data, a line end.
    // The last row sends a 5-byte chunk and 40 of these, about 2.5 MiB, and no closing zero-size
    // chunk.
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'a') + "\r\n";
    // Only the head: the answer must not wait for 200 MB that are never sent.
    QTest::newRow("declared json body") << QByteArray("/api/v1/echo")
                                        << QList<QByteArray>{kJson, "Content-Length: 200000000"}
                                        << QByteArray("{\"message\":\"");
    // The declared 30,000,000 bytes are over the upload limit too, though far fewer than in the
    // JSON row. The first boundary line is all that is sent.
    QTest::newRow("declared upload") << QByteArray("/api/v1/reader/import")
                                     << QList<QByteArray>{"Content-Type: multipart/form-data; boundary=f",
                                                          "Content-Length: 30000000"}
                                     << QByteArray("--f\r\n");
    // No length declared: the body is counted as it arrives, and its end never comes.
    QTest::newRow("chunked json body") << QByteArray("/api/v1/echo")
                                       << QList<QByteArray>{kJson, "Transfer-Encoding: chunked"}
                                       << "5\r\n{\"me:\r\n" + chunk.repeated(40);
}

void BackendGuardTests::oversizeBodiesAreRefusedBeforeTheyArrive()
{
    QFETCH(QByteArray, path);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, sent);
    // requestText would add a Content-Length equal to what is sent, but these rows need a length
    // that is larger or absent, so the head is put together here.
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    // The body never completes, so a backend that waited for its end would leave exchange to time
    // out with status 0.
    const RawResponse response = exchange(m_backend.port(), request + "\r\n" + sent);
    QCOMPARE(response.status, 413);
    QCOMPARE(response.errorCode(), QStringLiteral("payload_too_large"));
    // The backend must still serve others after dropping a half-sent request.
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/health"))).status, 200);
}

void BackendGuardTests::oversizeModelAnswersAreRefused()
{
    // 6 MiB of text in a well-formed answer with its length declared.
    m_llm.answerText(QString(6 * 1024 * 1024, QLatin1Char('x')));
    const HttpResult result = m_http.post(m_backend.url(QStringLiteral("/api/v1/apps/polish/execute")),
                                          {{"inputs", QJsonObject{{"text", "hello"}}}});
    // Restored before the checks, because a failing QCOMPARE returns from the function and would
    // leave the huge answer in place for later tests.
    m_llm.answerText(QStringLiteral("ok"));
    QCOMPARE(result.status, 502);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_error"));
    // llm_error can have other causes; the wording shows that it was the size that stopped this
    // answer.
    QVERIFY2(
        result.object().value("error").toObject().value("message").toString().contains(QStringLiteral("larger than")),
        result.body.constData());
}

void BackendGuardTests::endlessModelAnswersAreCutOff()
{
    // A model server that streams an answer without a declared length: 256 KiB every 5 ms,
    // up to 64 MiB, unless the backend hangs up first.
    constexpr qint64 kOffered = 64LL * 1024 * 1024;
    // A plain TCP server, since the test has to pace the bytes and notice the moment the backend
    // closes the connection.
    QTcpServer streaming;
    QVERIFY(streaming.listen(QHostAddress::LocalHost));
    qint64 written = 0;
    bool closedByBackend = false;
    QTcpSocket *peer = nullptr;
    QTimer pace;
    // 256 KiB is 40000 in hex, the size line of the chunk.
    const QByteArray chunk = QByteArray::number(256 * 1024, 16) + "\r\n" + QByteArray(256 * 1024, 'y') + "\r\n";
    // Each tick writes one chunk, but not while earlier bytes are still waiting in the socket.
    // Thus `written` stays close to what the connection has really taken, which the final check
    // relies on.
    connect(&pace, &QTimer::timeout, this, [&] {
        if (!peer || peer->state() != QAbstractSocket::ConnectedState || written >= kOffered
            || peer->bytesToWrite() > 0)
            return;
        peer->write(chunk);
        written += chunk.size();
        // Reached if the backend never hangs up: five bytes close the string, both objects, the
        // array and the outer object, and the zero-size chunk ends the body. The answer is then
        // valid JSON, so only its size can be the reason to refuse it.
        if (written >= kOffered)
            peer->write("5\r\n\"}}]}\r\n0\r\n\r\n");
    });
    connect(&streaming, &QTcpServer::newConnection, this, [&] {
        peer = streaming.nextPendingConnection();
        // A close after the full 64 MiB does not count as cutting the answer off.
        connect(peer, &QTcpSocket::disconnected, this, [&] { closedByBackend = written < kOffered; });
        connect(peer, &QTcpSocket::readyRead, this, [&] {
            peer->readAll();
            // The request may arrive in several reads; the head of the answer must go out once, so
            // later reads are just discarded.
            if (pace.isActive())
                return;
            // Ends inside an open JSON string, so all the "y" chunks that follow are part of one
            // content value.
            const QByteArray opening = R"({"choices":[{"message":{"content":")";
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                        + QByteArray::number(opening.size(), 16) + "\r\n" + opening + "\r\n");
            pace.start(5);
        });
    });
    // Declared after the server and the variables its handlers use, so it is destroyed before
    // them.
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:%1/v1").arg(streaming.serverPort()));
    backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    QVERIFY2(backend.start({QStringLiteral("--quiet")}), qPrintable(backend.output()));
    // The streaming server runs in this same thread, so its handlers depend on events being
    // processed while the request waits. At 256 KiB per 5 ms, the full 64 MiB takes 256 ticks, at
    // least 1.28 s, well within the 60 s allowed.
    const HttpResult result =
        m_http.send("POST", backend.url(QStringLiteral("/api/v1/apps/polish/execute")),
                    R"({"inputs":{"text":"hello"}})", {{"Content-Type", "application/json"}}, 60000);
    QCOMPARE(result.status, 502);
    QCOMPARE(result.errorCode(), QStringLiteral("llm_error"));
    // The backend hung up long before the end.
    QTRY_VERIFY_WITH_TIMEOUT(closedByBackend, 10000);
    // Hanging up at 63 MiB would also set closedByBackend, so the amount is checked too: under 32
    // MiB must have been written.
    QVERIFY2(written < kOffered / 2, qPrintable(QString::number(written)));
}

void BackendGuardTests::modelTextHoldsOnlyWholeCharacters()
{
    // Half of a surrogate pair in the model's answer becomes U+FFFD; the pair stays.
    m_llm.answerRaw(200, R"({"choices":[{"message":{"content":"a\ud800b \ud83d\ude00"}}]})");
    const HttpResult result = m_http.post(m_backend.url(QStringLiteral("/api/v1/apps/polish/execute")),
                                          {{"inputs", QJsonObject{{"text", "hello"}}}});
    // Put back before the checks for the same reason as above: a failed comparison leaves the
    // function.
    m_llm.answerText(QStringLiteral("ok"));
    QCOMPARE(result.status, 200);
    QCOMPARE(result.object().value("text").toString(), QString::fromUtf8("a\uFFFDb \U0001F600"));
}

// Supplies main() with a QCoreApplication, which the event loops and sockets need, and no display.
QTEST_GUILESS_MAIN(BackendGuardTests)
#include "backend_guard_tests.moc"
