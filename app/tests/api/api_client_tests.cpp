// The backend client against a scripted HTTP server on loopback: URL joining, headers,
// bodies, status and error handling, decoding, the generic requests, the multipart upload,
// deadlines, redirects and closing.

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/http_text.h"
#include "core/config/app_config.h"
#include "support/scripted_backend.h"
#include "support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace quillory;
using quillory::testing::configFor;
using quillory::testing::RecordedRequest;
using quillory::testing::runTask;
using quillory::testing::ScriptedBackend;
using quillory::testing::ScriptedReply;
using quillory::testing::unreachable;

namespace {

// Runs a task that must fail with ApiException and hands the exception back.
template<typename T> ApiException expectApiException(QCoro::Task<T> &&task)
{
    // The result of a successful run is thrown away, so T can be any type the client's operations
    // return. The exception is handed back by value because the caught object ends with its
    // handler.
    try {
        runTask(std::move(task));
    } catch (const ApiException &error) {
        return error;
    } catch (const std::exception &error) {
        // A different exception type is recorded as a failure with its text and then rethrown.
        // qFail only records the failure and does not leave the function, so without the rethrow
        // control would fall through to the report below, which would wrongly say that the request
        // succeeded.
        QTest::qFail(qPrintable(QStringLiteral("not an ApiException: ") + QString::fromUtf8(error.what())), __FILE__,
                     __LINE__);
        throw;
    }
    // Reached only when the task finished without throwing. The throw after it sits outside the
    // try block, so the handlers above do not catch it; it leaves the test, since there is no
    // exception to return.
    QTest::qFail("the request succeeded", __FILE__, __LINE__);
    throw std::runtime_error("the request succeeded");
}

// One multipart/form-data part as the server received it.
struct ReceivedPart {
    // One entry per header line, with the line endings already trimmed off.
    QList<QByteArray> headerLines;
    // The bytes between the blank line and the next delimiter, excluding the CRLF that belongs to
    // that delimiter.
    QByteArray body;
};

// Walks the body from delimiter to delimiter and cuts out what lies between. The result is empty
// when the content type names no boundary. When the body ends without a closing delimiter, the
// parts completed so far are returned and the unfinished one is dropped, so a truncated upload
// shows up as a wrong part count.
QList<ReceivedPart> splitMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<ReceivedPart> parts;
    // Takes the boundary with or without quotes and stops at a quote or a semicolon: both
    // boundary=abc and boundary="abc"; x=1 give abc.
    const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto match = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return parts;
    // On the wire each delimiter is the declared boundary with two extra dashes in front.
    const QByteArray delimiter = "--" + match.captured(1).toLatin1();
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        pos += 2; // CRLF after the delimiter
        // The search includes the leading CRLF because that line break is part of the delimiter,
        // not of the content. A part whose content itself ends in CRLF therefore keeps its own
        // line break and loses only the one added by the encoding.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        // The first blank line separates headers from content, and later ones belong to the
        // content. For "A: 1", CRLF, "B: 2", CRLF, CRLF, "xyz", headEnd is 10 and the content
        // starts at 14, after the four bytes of the separator.
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        ReceivedPart received;
        received.headerLines = part.left(headEnd).split('\n');
        // Splitting at the line feed leaves a carriage return at the end of every line but the
        // last, so the lines must be trimmed before they can be compared with literals.
        for (auto &line : received.headerLines)
            line = line.trimmed();
        received.body = part.mid(headEnd + 4);
        parts.append(received);
        // Skips only the CRLF, which puts pos back on the dashes of the next delimiter. This is
        // the position the top of the loop expects before it adds the delimiter size.
        pos = next + 2;
    }
    return parts;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table for the slot with
// the same name, which then runs once per row. The class has no fields: servers, clients and
// captured results are locals of the test, so no test depends on what another one left behind.
// Where a handler captures by reference, its variables are declared before the backend, so they
// outlive it.
class ApiClientTests : public QObject {
    Q_OBJECT
private slots:
    void errorStatusesBecomeApiException_data();
    void errorStatusesBecomeApiException();
    void unreachableBackend();
    void typedOperationsNeedAnObject_data();
    void typedOperationsNeedAnObject();
    void genericRequestsDecodeAnyJson();
    void emptyBodiesAreAbsent();
    void genericMethodRules_data();
    void genericMethodRules();
    void catalogCodeHeader_data();
    void catalogCodeHeader();
    void catalogCodeWithLineBreakIsRefused();
    void operationsSendTheirRequest_data();
    void operationsSendTheirRequest();
    void unusableIdentifiersAreRefused_data();
    void unusableIdentifiersAreRefused();
    void downloadsReturnRawBytes();
    void charsetDecoding_data();
    void charsetDecoding();
    void multipartUploadAsReceived();
    void multipartFailures();
    void deadlinesPerOperation();
    void redirectsStayOnTheSameOrigin();
    void closeFailsRequestsInFlightAndLater();
    void destroyingTheClientEndsRequestsInFlight();
    void brokenResponseStreamIsUnreachable();
};

// Message and code are expected to be read independently. The message falls back to "Backend
// request failed (status)." when the body gives none, and the code is kept only when it is a JSON
// string.
void ApiClientTests::errorStatusesBecomeApiException_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code"); // "" = absent

    QTest::newRow("404 with a text code")
        << 404 << QByteArray("application/json")
        << QByteArray(R"({"error":{"code":"not_found","message":"Meeting not found."}})") << "Meeting not found."
        << "not_found";
    QTest::newRow("500 with an HTML body")
        << 500 << QByteArray("text/html") << QByteArray("<html><body>Internal Server Error</body></html>")
        << "Backend request failed (500)."
        << "";
    // The number is not turned into the text "422": the code counts as absent, while the message
    // beside it is still used.
    QTest::newRow("422 with a numeric code")
        << 422 << QByteArray("application/json")
        << QByteArray(R"({"error":{"code":422,"message":"Text is required."}})") << "Text is required."
        << "";
    // The opposite mix: the code survives although the message has to fall back to the generic
    // text.
    QTest::newRow("error without a message")
        << 503 << QByteArray("application/json") << QByteArray(R"({"error":{"code":"llm_not_configured"}})")
        << "Backend request failed (503)."
        << "llm_not_configured";
    // Here "error" is a string, so neither a message nor a code can be read from it, and its text
    // does not leak into the message.
    QTest::newRow("error that is not an object")
        << 400 << QByteArray("application/json") << QByteArray(R"({"error":"bad"})") << "Backend request failed (400)."
        << "";
    QTest::newRow("empty error body") << 401 << QByteArray("application/json") << QByteArray()
                                      << "Backend request failed (401)."
                                      << "";
}

void ApiClientTests::errorStatusesBecomeApiException()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, code);

    // The handler captures the fetched row by reference, which works because those locals are
    // declared before the backend and so are destroyed after it.
    ScriptedBackend backend([&](const RecordedRequest &) {
        ScriptedReply reply{status, body};
        reply.contentType = contentType;
        return reply;
    });
    ApiClient client(configFor(backend.baseUrl()));

    const ApiException error = expectApiException(client.executeApp(QStringLiteral("proofread"), {}));
    QCOMPARE(error.message(), message);
    // Comparing with a filled optional covers two faults at once: a wrong status and no status at
    // all.
    QVERIFY(error.statusCode() == std::optional<int>(status));
    if (code.isEmpty())
        QVERIFY(!error.code().has_value());
    else
        QCOMPARE(error.code().value_or(QString()), code);
    // The three-argument form of arg replaces all placeholders in one pass, so a percent sign
    // inside a message could not be taken for a placeholder. The first row gives
    // "ApiException(404, not_found): Meeting not found."; an absent code is printed as null.
    const QString expectedText =
        QStringLiteral("ApiException(%1, %2): %3")
            .arg(QString::number(status), code.isEmpty() ? QStringLiteral("null") : code, message);
    QCOMPARE(error.toString(), expectedText);

    // The same rules hold for the generic requests.
    const ApiException generic =
        expectApiException(client.meetingsApi(QStringLiteral("/api/v1/meetings?user_id=local")));
    QCOMPARE(generic.message(), message);
    QVERIFY(generic.statusCode() == std::optional<int>(status));
}

void ApiClientTests::unreachableBackend()
{
    // No backend is started here. The address points at a closed port, so the connection itself
    // fails and no HTTP status ever exists.
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort());
    ApiClient client(configFor(baseUrl));

    const ApiException error = expectApiException(client.health());
    QCOMPARE(error.message(), unreachable(baseUrl));
    // Status and code must both be absent, not zero or empty, since callers can tell "no answer"
    // from "an error answer" only by that. The text form prints both as null.
    QVERIFY(!error.statusCode().has_value());
    QVERIFY(!error.code().has_value());
    QCOMPARE(error.toString(), QStringLiteral("ApiException(null, null): ") + unreachable(baseUrl));

    // The generic requests must translate a failed connection in the same way as the typed ones.
    const ApiException personal = expectApiException(client.personalApi(QStringLiteral("/api/v1/personal-apps")));
    QCOMPARE(personal.message(), unreachable(baseUrl));
}

// Bodies that arrive without an error status but do not hold one JSON object. The last row has two
// valid objects in a row, so a parser that stopped after the first value would wrongly accept it.
void ApiClientTests::typedOperationsNeedAnObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty JSON list") << QByteArray("[]");
    QTest::newRow("JSON text") << QByteArray(R"("ok")");
    QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("two values") << QByteArray("{} {}");
}

void ApiClientTests::typedOperationsNeedAnObject()
{
    QFETCH(QByteArray, body);
    ScriptedBackend backend([&](const RecordedRequest &) { return ScriptedReply::json(body); });
    ApiClient client(configFor(backend.baseUrl()));

    // The unary plus turns each lambda, which captures nothing, into a plain function pointer. All
    // four then have the same type, which the braced list needs; without it every lambda has a
    // type of its own and the loop does not compile.
    for (auto *run :
         {+[](ApiClient &c) { return expectApiException(c.status()); },
          +[](ApiClient &c) { return expectApiException(c.listApps()); },
          +[](ApiClient &c) { return expectApiException(c.echo(QStringLiteral("hi"))); },
          +[](ApiClient &c) {
              return expectApiException(c.postAnalysis(QStringLiteral("/api/v1/tasks/extract"), JsonBody()));
          }}) {
        const ApiException error = run(client);
        QCOMPARE(error.message(), QStringLiteral("Backend returned an unexpected payload."));
        // The server did answer, yet the status stays absent: this error is about the payload, and
        // the exception carries a status only when the status itself was the problem.
        QVERIFY(!error.statusCode().has_value());
        QVERIFY(!error.code().has_value());
    }
}

void ApiClientTests::genericRequestsDecodeAnyJson()
{
    // Captured by reference and read when a request arrives, so assigning a new value between
    // calls changes what the same backend answers next. It must be set before the call that should
    // see it.
    QByteArray body;
    ScriptedBackend backend([&](const RecordedRequest &) { return ScriptedReply::json(body); });
    ApiClient client(configFor(backend.baseUrl()));

    body = "[]";
    auto list = runTask(client.meetingsApi(QStringLiteral("/api/v1/meetings?user_id=local")));
    // An empty list is a present value. The first test tells it apart from the absent result that
    // an empty body gives.
    QVERIFY(list && list->isArray() && list->toArray().isEmpty());

    body = R"([{"id":"m1"},2])";
    list = runTask(client.catalogLabApi(QStringLiteral("/api/v1/dev/catalog")));
    QVERIFY(list && list->isArray());
    QCOMPARE(list->toArray().size(), 2);

    // A bare number is a complete JSON document too, so the generic request has to return it
    // instead of insisting on an object or a list.
    body = "42";
    const auto scalar = runTask(client.meetingsApi(QStringLiteral("/api/v1/meetings/m1?user_id=local")));
    QVERIFY(scalar && scalar->isDouble());
    QCOMPARE(scalar->toInt(), 42);

    // personalApi is stricter than the other two: the same empty list that meetingsApi accepted
    // above is refused here as an unexpected payload.
    body = "[]";
    const ApiException personal = expectApiException(client.personalApi(QStringLiteral("/api/v1/personal-apps")));
    QCOMPARE(personal.message(), QStringLiteral("Backend returned an unexpected payload."));

    // Accepting any JSON does not mean accepting any text. A body that cannot be parsed still
    // fails in the generic requests.
    body = "not json";
    const ApiException broken = expectApiException(client.meetingsApi(QStringLiteral("/api/v1/meetings")));
    QCOMPARE(broken.message(), QStringLiteral("Backend returned an unexpected payload."));
}

void ApiClientTests::emptyBodiesAreAbsent()
{
    // Status 204 with neither body nor content type. The client has to see that there is nothing
    // to decode before it tries to parse, otherwise these calls would fail as unexpected payloads.
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply{204, {}, {}}; });
    ApiClient client(configFor(backend.baseUrl()));
    ApiRequest remove;
    remove.method = QStringLiteral("DELETE");

    // Success with nothing to report is an empty optional, even for personalApi, which otherwise
    // demands an object.
    QVERIFY(!runTask(client.personalApi(QStringLiteral("/api/v1/personal-apps/t1?user_id=local"), remove)).has_value());
    QVERIFY(!runTask(client.meetingsApi(QStringLiteral("/api/v1/meetings/m1?user_id=local"), remove)).has_value());
    QVERIFY(!runTask(client.catalogLabApi(QStringLiteral("/api/v1/dev/catalog/x/reset"))).has_value());
}

// Each generic request knows its own set of methods, and any other method in the table goes out as
// GET: PUT for meetings, PATCH for personal, DELETE for catalog. POST, PUT and PATCH carry the
// body, with {} standing in where a POST was given none. GET and DELETE drop it.
void ApiClientTests::genericMethodRules_data()
{
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<QByteArray>("wireMethod");
    QTest::addColumn<QByteArray>("wireBody");

    QTest::newRow("meetings POST") << "meetings"
                                   << "POST" << true << QByteArray("POST") << QByteArray(R"({"title":"Sync"})");
    QTest::newRow("meetings POST without body") << "meetings"
                                                << "POST" << false << QByteArray("POST") << QByteArray("{}");
    QTest::newRow("meetings PATCH") << "meetings"
                                    << "PATCH" << true << QByteArray("PATCH") << QByteArray(R"({"title":"Sync"})");
    // A body is supplied on purpose, to show that DELETE leaves it out.
    QTest::newRow("meetings DELETE") << "meetings"
                                     << "DELETE" << true << QByteArray("DELETE") << QByteArray();
    // The fallback to GET drops the body as well, so nothing of the intended change reaches the
    // server.
    QTest::newRow("meetings PUT is a GET") << "meetings"
                                           << "PUT" << true << QByteArray("GET") << QByteArray();
    QTest::newRow("meetings default GET") << "meetings"
                                          << "GET" << false << QByteArray("GET") << QByteArray();
    QTest::newRow("personal PUT") << "personal"
                                  << "PUT" << true << QByteArray("PUT") << QByteArray(R"({"title":"Sync"})");
    QTest::newRow("personal POST without body") << "personal"
                                                << "POST" << false << QByteArray("POST") << QByteArray("{}");
    QTest::newRow("personal PATCH is a GET") << "personal"
                                             << "PATCH" << true << QByteArray("GET") << QByteArray();
    QTest::newRow("personal DELETE") << "personal"
                                     << "DELETE" << false << QByteArray("DELETE") << QByteArray();
    QTest::newRow("catalog PUT") << "catalog"
                                 << "PUT" << true << QByteArray("PUT") << QByteArray(R"({"title":"Sync"})");
    QTest::newRow("catalog POST without body") << "catalog"
                                               << "POST" << false << QByteArray("POST") << QByteArray("{}");
    QTest::newRow("catalog DELETE is a GET") << "catalog"
                                             << "DELETE" << false << QByteArray("GET") << QByteArray();
}

void ApiClientTests::genericMethodRules()
{
    QFETCH(QString, api);
    QFETCH(QString, method);
    QFETCH(bool, withBody);
    QFETCH(QByteArray, wireMethod);
    QFETCH(QByteArray, wireBody);

    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply::json(R"({"ok":true})"); });
    ApiClient client(configFor(backend.baseUrl()));
    ApiRequest request;
    request.method = method;
    // Without a body the field stays unset. That is a different input from an empty object,
    // although a POST sends {} for it.
    if (withBody)
        request.body = JsonBody{{QStringLiteral("title"), QStringLiteral("Sync")}};
    // The path carries a query string, so the comparison of the target below also shows that the
    // question mark and what follows pass through unescaped.
    const QString path = QStringLiteral("/api/v1/x/a?user_id=local");

    if (api == QLatin1String("meetings"))
        runTask(client.meetingsApi(path, request));
    else if (api == QLatin1String("personal"))
        runTask(client.personalApi(path, request));
    else
        runTask(client.catalogLabApi(path, request));

    // QCOMPARE leaves the test when it fails, so first() on the next line is never called on an
    // empty list. The count also shows that the call was not sent twice.
    QCOMPARE(backend.requests().size(), 1);
    const RecordedRequest &received = backend.requests().first();
    QCOMPARE(received.method, wireMethod);
    QCOMPARE(received.target, path);
    QCOMPARE(received.body, wireBody);
    // The standard headers go with every request, GET and DELETE included.
    QCOMPARE(received.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(received.header("Accept"), QByteArray("application/json"));
    // No code was set on the request, so the header must be absent even in the catalog rows.
    QVERIFY(!received.hasHeader("X-Dev-Catalog-Code"));
    QVERIFY(!received.hasHeader("Cookie"));
}

void ApiClientTests::catalogCodeHeader_data()
{
    // Separates a code that was never set from one that was set but is empty. A QString column
    // alone could not express the first case.
    QTest::addColumn<bool>("hasCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("header"); // empty = not sent

    QTest::newRow("no code") << false << QString() << QByteArray();
    QTest::newRow("blank code") << true << QStringLiteral("   ") << QByteArray();
    QTest::newRow("empty code") << true << QString() << QByteArray();
    QTest::newRow("code is trimmed") << true << QStringLiteral("  s3cret \t") << QByteArray("s3cret");
    // The accented letter travels as its two UTF-8 bytes, c3 a9, not as the single Latin-1 byte
    // e9.
    QTest::newRow("non-ASCII code") << true << QStringLiteral("clé") << QByteArray("cl\xc3\xa9");
}

void ApiClientTests::catalogCodeHeader()
{
    QFETCH(bool, hasCode);
    QFETCH(QString, code);
    QFETCH(QByteArray, header);

    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply::json("{}"); });
    ApiClient client(configFor(backend.baseUrl()));
    ApiRequest request;
    if (hasCode)
        request.code = code;
    runTask(client.catalogLabApi(QStringLiteral("/api/v1/dev/catalog"), request));

    QCOMPARE(backend.requests().size(), 1);
    const RecordedRequest &received = backend.requests().first();
    // Presence is checked apart from the value. Reading a header that was not sent could look the
    // same as reading an empty one, and a blank code must produce no header at all.
    QCOMPARE(received.hasHeader("X-Dev-Catalog-Code"), !header.isEmpty());
    QCOMPARE(received.header("X-Dev-Catalog-Code"), header);
    QCOMPARE(received.header("Accept"), QByteArray("application/json"));

    // Only the catalog lab sends the code.
    backend.clearRequests();
    // The same request object is reused, so the code is still set on it and it is meetingsApi that
    // must leave it out.
    runTask(client.meetingsApi(QStringLiteral("/api/v1/meetings"), request));
    QVERIFY(!backend.requests().first().hasHeader("X-Dev-Catalog-Code"));
}

void ApiClientTests::catalogCodeWithLineBreakIsRefused()
{
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply::json("{}"); });
    ApiClient client(configFor(backend.baseUrl()));
    ApiRequest request;
    // The line break sits in the middle, so trimming does not remove it. Written into the request
    // as it stands, it would end the header and turn the rest into a second one.
    request.code = QStringLiteral("abc\r\nX-Other: 1");
    const ApiException error = expectApiException(client.catalogLabApi(QStringLiteral("/api/v1/dev/catalog"), request));
    QVERIFY(!error.statusCode().has_value());
    // The refusal comes before any network traffic: no status on the error and nothing recorded by
    // the server.
    QVERIFY(backend.requests().isEmpty());
}

namespace {

// One client operation together with the exact request it must put on the wire.
struct OperationCase {
    const char *name;
    // Wraps the operation in a task without a result, so that operations returning different types
    // fit into one list. The client is passed by reference and must live until the task has
    // finished.
    std::function<QCoro::Task<>(ApiClient &)> call;
    QByteArray method;
    QString target;
    // Compared byte for byte, so key order and spacing count. Empty for the GET operations.
    QByteArray body;
};

// The list is built on first use and lives until the program ends. The data slot and the test slot
// both index it, so a row number means the same case in both, and references to its entries stay
// valid.
const QList<OperationCase> &operationCases()
{
    static const QList<OperationCase> cases{
        {"health", [](ApiClient &c) -> QCoro::Task<> { co_await c.health(); }, "GET", "/health", {}},
        {"status", [](ApiClient &c) -> QCoro::Task<> { co_await c.status(); }, "GET", "/api/v1/status", {}},
        {"listApps", [](ApiClient &c) -> QCoro::Task<> { co_await c.listApps(); }, "GET", "/api/v1/apps", {}},
        {"echo", [](ApiClient &c) -> QCoro::Task<> { co_await c.echo(QStringLiteral("Hello \"there\"")); }, "POST",
         "/api/v1/echo", R"({"message":"Hello \"there\"","client":"quillory-desktop"})"},
        {"executeApp with an id that holds a slash and a query",
         [](ApiClient &c) -> QCoro::Task<> {
             // QMap iterates in key order, so "text" comes before "tone" on the wire whatever the
             // order of insertion.
             QMap<QString, QString> inputs;
             inputs.insert(QStringLiteral("text"), QStringLiteral("Teh text"));
             inputs.insert(QStringLiteral("tone"), QStringLiteral("formal"));
             // The id must stay one path segment. Slash, question mark and hash become %2F, %3F
             // and %23 while the dots stay, so "../a/b?c#d" turns into "..%2Fa%2Fb%3Fc%23d" and
             // can neither climb out of the path nor start a query.
             co_await c.executeApp(QStringLiteral("../a/b?c#d"), inputs);
         },
         "POST", "/api/v1/apps/..%2Fa%2Fb%3Fc%23d/execute",
         R"({"inputs":{"text":"Teh text","tone":"formal"},"user_id":"local"})"},
        {"runAssistant keeps its key order",
         [](ApiClient &c) -> QCoro::Task<> {
             // The expected order is tool, text, style, notes, which is not alphabetical. A
             // QJsonObject would sort its keys, so this case fails if the body is ever built with
             // one.
             co_await c.runAssistant(QStringLiteral("email_reply"), QStringLiteral("Hi"), QStringLiteral("warm"),
                                     QStringLiteral("Be brief"));
         },
         "POST", "/api/v1/assistants/run", R"({"tool":"email_reply","text":"Hi","style":"warm","notes":"Be brief"})"},
        {"exportAssistant",
         [](ApiClient &c) -> QCoro::Task<> {
             co_await c.exportAssistant(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("docx"),
                                        QStringLiteral("y"));
         },
         "POST", "/api/v1/assistants/export", R"({"tool":"t","text":"x","format":"docx","content":"y"})"},
        {"draftDocument without a title",
         [](ApiClient &c) -> QCoro::Task<> {
             // A title of blanks only is left out of the body as a key, not sent as an empty
             // string.
             co_await c.draftDocument(QStringLiteral("memo"), QStringLiteral("i"), QStringLiteral("n"),
                                      QStringLiteral("r"), QStringLiteral("  "));
         },
         "POST", "/api/v1/documents/draft",
         R"({"document_type":"memo","instruction":"i","notes":"n","references":"r","use_llm":true})"},
        {"draftDocument with a title",
         [](ApiClient &c) -> QCoro::Task<> {
             // Empty notes and references are still sent as empty strings; of the optional texts
             // only the title disappears. When present, it goes between "references" and
             // "use_llm".
             co_await c.draftDocument(QStringLiteral("memo"), QStringLiteral("i"), QString(), QString(),
                                      QStringLiteral("Plan"));
         },
         "POST", "/api/v1/documents/draft",
         R"({"document_type":"memo","instruction":"i","notes":"","references":"","title":"Plan","use_llm":true})"},
        {"renderDocument",
         [](ApiClient &c) -> QCoro::Task<> {
             // The argument order differs from the wire order: format is the second argument but
             // the last key, and the title is the last argument but the second key. Four strings
             // are easily swapped, so each has a value of its own.
             co_await c.renderDocument(QStringLiteral("memo"), QStringLiteral("pdf"), QStringLiteral("Body"),
                                       QStringLiteral("T"));
         },
         "POST", "/api/v1/documents/render",
         R"({"document_type":"memo","title":"T","preview_text":"Body","format":"pdf"})"},
        {"downloadDocument",
         [](ApiClient &c) -> QCoro::Task<> { co_await c.downloadDocument(QStringLiteral("doc-1")); },
         "GET",
         "/api/v1/documents/doc-1/file",
         {}},
        {"draftPresentation",
         [](ApiClient &c) -> QCoro::Task<> {
             co_await c.draftPresentation(QStringLiteral("Notes"), QStringLiteral("Deck"));
         },
         "POST", "/api/v1/presentations/draft", R"({"text":"Notes","title":"Deck","use_llm":true})"},
        {"renderPresentation",
         [](ApiClient &c) -> QCoro::Task<> {
             // The outline comes first as an argument but second in the body, after the title.
             co_await c.renderPresentation(QStringLiteral("# One"), QStringLiteral("blue"), QStringLiteral("Deck"));
         },
         "POST", "/api/v1/presentations/render", R"({"title":"Deck","outline_text":"# One","theme":"blue"})"},
        {"downloadPresentation",
         [](ApiClient &c) -> QCoro::Task<> { co_await c.downloadPresentation(QStringLiteral("p 1")); },
         "GET",
         "/api/v1/presentations/p%201/file",
         {}},
        {"postAnalysis",
         [](ApiClient &c) -> QCoro::Task<> {
             // JsonBody keeps the order in which its entries were written: "upload_id" stays ahead
             // of "question", where sorted keys would swap them.
             JsonBody body{{QStringLiteral("upload_id"), QStringLiteral("u1")},
                           {QStringLiteral("question"), QStringLiteral("Why?")}};
             co_await c.postAnalysis(QStringLiteral("/api/v1/reader/ask"), body);
         },
         "POST", "/api/v1/reader/ask", R"({"upload_id":"u1","question":"Why?"})"},
        {"downloadUpload",
         [](ApiClient &c) -> QCoro::Task<> { co_await c.downloadUpload(QStringLiteral("f/1")); },
         "GET",
         "/api/v1/files/f%2F1",
         {}},
    };
    return cases;
}

} // namespace

void ApiClientTests::operationsSendTheirRequest_data()
{
    // The table holds only the position in the list. A whole case holds a std::function and would
    // have to be made known to Qt's type system before it could be a column.
    QTest::addColumn<int>("index");
    for (int i = 0; i < operationCases().size(); ++i)
        QTest::newRow(operationCases()[i].name) << i;
}

void ApiClientTests::operationsSendTheirRequest()
{
    QFETCH(int, index);
    const OperationCase &c = operationCases()[index];

    // An empty object is enough for every operation in the list: the typed ones get the object
    // they insist on, and the downloads take it as two raw bytes.
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply::json("{}"); });
    // The base URL is joined to the path as written, without touching slashes.
    ApiClient client(configFor(backend.baseUrl()));
    // runTask returns once the operation has completed, so the client outlives the task and the
    // request has been recorded by the time it is counted.
    runTask(c.call(client));

    QCOMPARE(backend.requests().size(), 1);
    const RecordedRequest &received = backend.requests().first();
    QCOMPARE(received.method, c.method);
    QCOMPARE(received.target, c.target);
    QCOMPARE(received.body, c.body);
    QCOMPARE(received.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(received.header("Accept"), QByteArray("application/json"));
}

void ApiClientTests::unusableIdentifiersAreRefused_data()
{
    QTest::addColumn<QString>("id");
    // An empty id would leave an empty segment, as in /api/v1/documents//file. The two dot forms
    // need a check of their own because percent-encoding leaves dots unchanged.
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
}

void ApiClientTests::unusableIdentifiersAreRefused()
{
    // These would name another resource once the path is normalised.
    QFETCH(QString, id);
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply::json("{}"); });
    ApiClient client(configFor(backend.baseUrl()));
    // The three calls cover an id in the middle of a GET path, in the middle of a POST path and at
    // the very end of a path. An absent status shows that the error did not come from a server's
    // answer.
    QVERIFY(!expectApiException(client.downloadDocument(id)).statusCode());
    QVERIFY(!expectApiException(client.executeApp(id, QMap<QString, QString>())).statusCode());
    QVERIFY(!expectApiException(client.downloadUpload(id)).statusCode());
    QVERIFY(backend.requests().isEmpty());
}

void ApiClientTests::downloadsReturnRawBytes()
{
    // The explicit length is needed because of the zero byte: without it the array would end after
    // the 8 characters of "%PDF-1.7". The bytes also include a CRLF, values that are invalid in
    // UTF-8 and a valid two-byte sequence, so any decoding or line-ending conversion would change
    // them.
    QByteArray bytes("%PDF-1.7\x00\xff\xfe\r\n\xc3\xa9", 15);
    ScriptedBackend backend([&](const RecordedRequest &) {
        ScriptedReply reply{200, bytes};
        // A text type is declared on purpose. Downloads must ignore it, where the JSON operations
        // would choose a character set from it.
        reply.contentType = "text/plain";
        return reply;
    });
    ApiClient client(configFor(backend.baseUrl()));
    QCOMPARE(runTask(client.downloadDocument(QStringLiteral("d1"))), bytes);
    QCOMPARE(runTask(client.downloadPresentation(QStringLiteral("p1"))), bytes);
    QCOMPARE(runTask(client.downloadUpload(QStringLiteral("u1"))), bytes);
}

void ApiClientTests::charsetDecoding_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    const QByteArray utf8 = QStringLiteral(R"({"message":"Café – ok"})").toUtf8();
    // Here the accented letter is the single byte e9, which is not valid UTF-8 in this position,
    // so the row can only pass if the declared Latin-1 is honoured.
    const QByteArray latin1 = QByteArray("{\"message\":\"Caf\xe9\"}");
    QTest::newRow("JSON without charset is UTF-8")
        << QByteArray("application/json") << utf8 << QStringLiteral("Café – ok");
    QTest::newRow("JSON with UTF-8") << QByteArray("application/json; charset=utf-8") << utf8
                                     << QStringLiteral("Café – ok");
    QTest::newRow("JSON declared Latin-1")
        << QByteArray("application/json; charset=ISO-8859-1") << latin1 << QStringLiteral("Café");
    // The garbled text is the expected result: the UTF-8 bytes c3 a9 read as Latin-1 are two
    // characters. It shows that the default is picked from the content type and not guessed from
    // the bytes.
    QTest::newRow("other type without charset is Latin-1")
        << QByteArray("text/plain") << QStringLiteral(R"({"message":"Café"})").toUtf8() << QStringLiteral("CafÃ©");
    // The character set name is given in capitals and in quotes, and both must be accepted.
    QTest::newRow("other type with UTF-8")
        << QByteArray("text/plain; charset=\"UTF-8\"") << utf8 << QStringLiteral("Café – ok");
    QTest::newRow("no content type is Latin-1") << QByteArray() << latin1 << QStringLiteral("Café");
}

void ApiClientTests::charsetDecoding()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    ScriptedBackend backend([&](const RecordedRequest &) {
        ScriptedReply reply{200, body};
        reply.contentType = contentType;
        return reply;
    });
    ApiClient client(configFor(backend.baseUrl()));
    QCOMPARE(runTask(client.echo(QStringLiteral("x"))).message, message);

    // Error bodies are decoded the same way.
    backend.setHandler([&](const RecordedRequest &) {
        // Wraps the same body so that its message becomes the error's message: {"message":"Café"}
        // turns into {"error":{"message":"Café"}}. The bytes stay in the row's encoding because
        // only ASCII is added around them.
        ScriptedReply reply{400, "{\"error\":" + body + "}"};
        reply.contentType = contentType;
        return reply;
    });
    QCOMPARE(expectApiException(client.health()).message(), message);
}

void ApiClientTests::multipartUploadAsReceived()
{
    ScriptedBackend backend([](const RecordedRequest &) {
        return ScriptedReply::json(R"({"id":"up-1","filename":"budget.xlsx","size":12})");
    });
    ApiClient client(configFor(backend.baseUrl()));
    const QByteArray bytes("PK\x03\x04\x00\xff\r\n--not-a-boundary\r\n\x01", 30);

    // The last argument becomes a segment of the path: "sheets" leads to /api/v1/sheets/import.
    // The file name holds quotes, a line break and a non-ASCII letter, each of which needs care
    // inside a header.
    const QJsonObject answer = runTask(
        client.importAnalysis(bytes, QStringLiteral("Q3 \"final\"\r\nbudget é.xlsx"), QStringLiteral("sheets")));
    QCOMPARE(answer.value(QStringLiteral("id")).toString(), QStringLiteral("up-1"));

    QCOMPARE(backend.requests().size(), 1);
    const RecordedRequest &received = backend.requests().first();
    QCOMPARE(received.method, QByteArray("POST"));
    QCOMPARE(received.target, QStringLiteral("/api/v1/sheets/import"));
    QCOMPARE(received.header("Accept"), QByteArray("application/json"));
    // The upload must replace the JSON content type that other requests carry, because the server
    // can only split the body with the boundary named here. Accept stays the same.
    QVERIFY(received.header("Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<ReceivedPart> parts = splitMultipart(received.header("Content-Type"), received.body);
    // The file is the only part; no further form fields go with it.
    QCOMPARE(parts.size(), 1);
    const ReceivedPart &file = parts.first();
    // On failure the received header lines are printed, joined by a bar, since a plain "not found"
    // would not show how they differ.
    QVERIFY2(file.headerLines.contains(QByteArray("Content-Type: application/octet-stream")),
             file.headerLines.join('|').constData());
    // Quotes and line breaks in the name are percent-encoded: a quote becomes %22 and CR LF
    // becomes %0D%0A, so the name cannot end its quoted value or its header line. The accented
    // letter stays as raw UTF-8.
    QVERIFY2(file.headerLines.contains(
                 QStringLiteral(
                     "Content-Disposition: form-data; name=\"file\"; filename=\"Q3 %22final%22%0D%0Abudget é.xlsx\"")
                     .toUtf8()),
             file.headerLines.join('|').constData());
    // Together with the two checks above this pins the headers down completely: nothing beyond
    // disposition and type is sent for the part.
    QCOMPARE(file.headerLines.size(), 2);
    QCOMPARE(file.body, bytes);
}

// Three separate scopes, each with its own client, so a failed or timed-out upload cannot
// influence the next case.
void ApiClientTests::multipartFailures()
{
    {
        // An error status is a backend error like any other.
        ScriptedBackend backend([](const RecordedRequest &) {
            return ScriptedReply::json(R"({"error":{"code":"unsupported_file","message":"Only XLSX and CSV."}})", 415);
        });
        ApiClient client(configFor(backend.baseUrl()));
        const ApiException error = expectApiException(
            client.importAnalysis(QByteArray("x"), QStringLiteral("a.txt"), QStringLiteral("sheets")));
        QCOMPARE(error.message(), QStringLiteral("Only XLSX and CSV."));
        QVERIFY(error.statusCode() == std::optional<int>(415));
        QCOMPARE(error.code().value_or(QString()), QStringLiteral("unsupported_file"));
    }
    {
        // A transport failure reaches the caller as itself, not as "Cannot reach".
        ApiClient client(configFor(QStringLiteral("http://127.0.0.1:%1").arg(ScriptedBackend::closedPort())));
        // This differs from the other operations, which turn a failed connection into an
        // ApiException. A caller of importAnalysis has to handle both types.
        QVERIFY_THROWS_EXCEPTION(
            TransportError,
            runTask(client.importAnalysis(QByteArray("x"), QStringLiteral("a.pdf"), QStringLiteral("reader"))));
    }
    {
        // So does a backend that never answers, at the (scaled) 30 s deadline.
        ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply{.silent = true}; });
        // The second argument scales the deadlines: 30 s times 0.002 is 60 ms, so the wait is
        // short.
        ApiClient client(configFor(backend.baseUrl()), 0.002);
        QVERIFY_THROWS_EXCEPTION(
            TransportError,
            runTask(client.importAnalysis(QByteArray("x"), QStringLiteral("a.pdf"), QStringLiteral("reader"))));
    }
}

void ApiClientTests::deadlinesPerOperation()
{
    // A backend that never answers: each operation gives up at its own deadline with the
    // "Cannot reach" message. The scale shrinks 8 s / 30 s / 90 s / 180 s to
    // 40 / 150 / 450 / 900 ms; the order in which they give up shows each one's deadline.
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply{.silent = true}; });
    // The shortest and the longest deadline end 860 ms apart, and the closest two groups 110 ms
    // apart. A smaller scale would make the test quicker but let the groups run into each other on
    // a busy machine.
    ApiClient client(configFor(backend.baseUrl()), 0.005);

    // Filled in the order in which the operations end, so the position of a name shows which
    // deadline group it belongs to.
    QStringList finished;
    QStringList messages;
    // The name and the task are taken by value because they must live in the coroutine's own frame
    // while it is suspended. The captures refer to locals, and the lambda itself is used after
    // each call returns, so all of these are declared before the list of running tasks and outlive
    // it.
    auto watch = [&](QString name, auto task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            // An unexpected success is recorded too, under a name that matches no group. The wait
            // below then still ends, and the comparison shows which operation it was.
            finished.append(name + QStringLiteral(" succeeded"));
        } catch (const ApiException &error) {
            // Only ApiException is caught. importAnalysis is left out of the list because it gives
            // up with a TransportError, which multipartFailures covers.
            finished.append(name);
            messages.append(error.message());
        }
    };
    const QString id = QStringLiteral("x");
    const QString path = QStringLiteral("/api/v1/x");
    // Longest first, so that a slow start cannot put a short one behind a long one.
    std::vector<QCoro::Task<>> running;
    // QCoro tasks start as soon as they are created, so each line sends its request and starts its
    // deadline at once. The tasks are kept in the list until all of them have ended.
    running.push_back(watch(QStringLiteral("runAssistant"), client.runAssistant(id, id, id, id)));
    running.push_back(watch(QStringLiteral("draftDocument"), client.draftDocument(id, id, id, id, id)));
    running.push_back(watch(QStringLiteral("draftPresentation"), client.draftPresentation(id, id)));
    running.push_back(watch(QStringLiteral("postAnalysis"), client.postAnalysis(path, JsonBody())));
    running.push_back(watch(QStringLiteral("executeApp"), client.executeApp(id, QMap<QString, QString>())));
    running.push_back(watch(QStringLiteral("exportAssistant"), client.exportAssistant(id, id, id, id)));
    running.push_back(watch(QStringLiteral("renderDocument"), client.renderDocument(id, id, id, id)));
    running.push_back(watch(QStringLiteral("renderPresentation"), client.renderPresentation(id, id, id)));
    running.push_back(watch(QStringLiteral("downloadDocument"), client.downloadDocument(id)));
    running.push_back(watch(QStringLiteral("downloadPresentation"), client.downloadPresentation(id)));
    running.push_back(watch(QStringLiteral("downloadUpload"), client.downloadUpload(id)));
    running.push_back(watch(QStringLiteral("meetingsApi"), client.meetingsApi(path)));
    running.push_back(watch(QStringLiteral("catalogLabApi"), client.catalogLabApi(path)));
    running.push_back(watch(QStringLiteral("health"), client.health()));
    running.push_back(watch(QStringLiteral("status"), client.status()));
    running.push_back(watch(QStringLiteral("listApps"), client.listApps()));
    running.push_back(watch(QStringLiteral("echo"), client.echo(id)));
    running.push_back(watch(QStringLiteral("personalApi"), client.personalApi(path)));

    // The macro keeps the event loop running while it waits, which the timers and sockets need.
    // The 20 s limit is far above the longest scaled deadline of 900 ms and only matters if an
    // operation never ends.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), int(running.size()), 20000);
    // Operations with the same deadline may end in any order, so each group is compared as a
    // sorted list.
    auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    // The 18 names fall into slices by position: 0 to 4 for 8 s, 5 to 13 for 30 s, 14 to 16 for 90
    // s and the last one for 180 s. An operation moved to another deadline has to be moved here as
    // well, with the offsets adjusted.
    QCOMPARE(sorted(finished.mid(0, 5)), sorted({"health", "status", "listApps", "echo", "personalApi"}));
    QStringList thirtySeconds{"executeApp",         "exportAssistant",  "renderDocument",
                              "renderPresentation", "downloadDocument", "downloadPresentation",
                              "downloadUpload",     "meetingsApi",      "catalogLabApi"};
    QCOMPARE(sorted(finished.mid(5, 9)), sorted(thirtySeconds));
    QCOMPARE(sorted(finished.mid(14, 3)), sorted({"draftDocument", "draftPresentation", "postAnalysis"}));
    QCOMPARE(finished.last(), QStringLiteral("runAssistant"));
    for (const QString &message : messages)
        QCOMPARE(message, unreachable(backend.baseUrl()));
}

void ApiClientTests::redirectsStayOnTheSameOrigin()
{
    // Created without a handler because the handler itself needs the backend's port, which is
    // known only once the server exists.
    ScriptedBackend backend;
    backend.setHandler([&](const RecordedRequest &request) {
        if (request.target == QLatin1String("/health")) {
            ScriptedReply moved{302, {}};
            // A Location without host or scheme is resolved against the request's own address, so
            // it stays on the same origin.
            moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/moved/health")));
            return moved;
        }
        if (request.target == QLatin1String("/api/v1/status")) {
            // Same loopback server, but named as another host.
            ScriptedReply away{302, {}};
            away.headers.append(qMakePair(
                QByteArray("Location"), QStringLiteral("http://localhost:%1/elsewhere").arg(backend.port()).toUtf8()));
            return away;
        }
        // Every other path gets a good answer, including /elsewhere. If the client did follow the
        // redirect to the other host, the status call would succeed and the test would notice.
        return ScriptedReply::json(R"({"status":"ok","checks":{"api":"ok"}})");
    });
    ApiClient client(configFor(backend.baseUrl()));

    // A redirect on the same origin is followed.
    const HealthResponse health = runTask(client.health());
    // The value can only come from the second answer, since the 302 has no body.
    QVERIFY(health.apiOk());
    auto targets = [&] {
        QStringList out;
        for (const auto &r : backend.requests())
            out.append(r.target);
        return out;
    };
    QVERIFY(targets().contains(QStringLiteral("/moved/health")));

    // One to another host is not: the 302 itself is the answer.
    backend.clearRequests();
    // A redirect that is not followed is handled like any other status outside the successful
    // ones, so the caller gets an ApiException with 302.
    const ApiException error = expectApiException(client.status());
    QVERIFY(error.statusCode() == std::optional<int>(302));
    QVERIFY(targets().contains(QStringLiteral("/api/v1/status")));
    QVERIFY(!targets().contains(QStringLiteral("/elsewhere")));
}

void ApiClientTests::closeFailsRequestsInFlightAndLater()
{
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply{.silent = true}; });
    ApiClient client(configFor(backend.baseUrl()));

    // Set by the coroutine when its request fails. While it is empty, the request is still
    // pending.
    std::optional<QString> message;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client.executeApp(QStringLiteral("proofread"), QMap<QString, QString>());
        } catch (const ApiException &error) {
            message = error.message();
        }
    };
    // Runs the coroutine up to its first suspension. The task is kept in a local so that it stays
    // alive while the request waits.
    auto pending = body();
    // Waiting until the server has seen the request makes sure it really is in flight. Closing
    // earlier would only test a request that never left.
    QTRY_COMPARE(backend.requests().size(), 1);
    client.close();
    // The failure may reach the coroutine only after control returns to the event loop, so the
    // test polls for it instead of checking right away.
    QTRY_VERIFY(message.has_value());
    QCOMPARE(*message, unreachable(backend.baseUrl()));

    // From here on the backend would answer. The failure of the next call can therefore only come
    // from the closed client, and the request count stays at 1 because nothing more is sent.
    backend.setHandler([](const RecordedRequest &) { return ScriptedReply::json("{}"); });
    QCOMPARE(expectApiException(client.health()).message(), unreachable(backend.baseUrl()));
    QCOMPARE(backend.requests().size(), 1);
}

void ApiClientTests::destroyingTheClientEndsRequestsInFlight()
{
    ScriptedBackend backend([](const RecordedRequest &) { return ScriptedReply{.silent = true}; });
    auto client = std::make_unique<ApiClient>(configFor(backend.baseUrl()));

    std::optional<QString> message;
    // Takes the interface by reference instead of reading the unique_ptr, which is null after the
    // reset. Once the request has failed, the coroutine touches only the message and no longer the
    // client.
    auto body = [&](QuilloryApi &api) -> QCoro::Task<> {
        try {
            co_await api.personalApi(QStringLiteral("/api/v1/personal-apps"));
        } catch (const ApiException &error) {
            message = error.message();
        }
    };
    auto pending = body(*client);
    QTRY_COMPARE(backend.requests().size(), 1);
    // Destroys the client while the coroutine is still suspended in its request. The waiting
    // caller must be resumed with an error; if it were simply forgotten, the message would never
    // be set and the wait below would time out.
    client.reset();
    QTRY_VERIFY(message.has_value());
    QCOMPARE(*message, unreachable(backend.baseUrl()));
}

void ApiClientTests::brokenResponseStreamIsUnreachable()
{
    // A 200 whose connection closes before the announced body has arrived.
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is read back when the base URL is built.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            // Announces 100 bytes but sends only the 9 of {"status" before it closes. The status
            // line and headers are complete and correct, so the fault shows only while the body is
            // being read.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"status\"");
            socket->flush();
            socket->disconnectFromHost();
        });
    });
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    ApiClient client(configFor(baseUrl));
    // The 200 that did arrive must not be reported: an incomplete answer counts as no answer, with
    // the same message as a refused connection and no status.
    const ApiException error = expectApiException(client.health());
    QCOMPARE(error.message(), unreachable(baseUrl));
    QVERIFY(!error.statusCode().has_value());
}

// Creates a QCoreApplication, which gives the sockets and timers their event loop without needing
// a display.
QTEST_GUILESS_MAIN(ApiClientTests)
#include "api_client_tests.moc"
