// The backend's pure pieces, in process: settings file, query and multipart parsing,
// prompt templates, body checks and the command-line options.
#include "allowed_hosts.h"
#include "api_error.h"
#include "body_reader.h"
#include "env_file.h"
#include "http_message.h"
#include "multipart_form.h"
#include "request_framer.h"
#include "server_options.h"
#include "tool_catalogue.h"

#include <QtTest>

using namespace quillory::backend;

// Each test is a table of rows and a body run once per row. The class has no members and the
// bodies build what they need locally, so rows can be added or reordered freely.
class BackendUnitTests : public QObject {
    Q_OBJECT

private slots:
    void envFileLines_data();
    void envFileLines();
    void queryDecoding_data();
    void queryDecoding();
    void templatesFillOnce_data();
    void templatesFillOnce();
    void multipartBodies_data();
    void multipartBodies();
    void bodyReaderChecks_data();
    void bodyReaderChecks();
    void bodyTextIsKeptOrRefused_data();
    void bodyTextIsKeptOrRefused();
    void allowedHosts_data();
    void allowedHosts();
    void requestFraming_data();
    void requestFraming();
    void serverOptions_data();
    void serverOptions();
};

void BackendUnitTests::envFileLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QByteArray("A=1\n") << "A"
                           << "1";
    // A leading "export" is dropped and blanks around the name and the value are trimmed, while
    // the blank inside the value stays.
    QTest::newRow("export and blanks") << QByteArray("  export  B = two words \n") << "B"
                                       << "two words";
    // Inside quotes a # is part of the value; the "trailing comment" row shows the unquoted case,
    // where it ends the value.
    QTest::newRow("double quotes keep #") << QByteArray("C=\"x # y\"\n") << "C"
                                          << "x # y";
    // The carriage return of a Windows line end must not become part of the value.
    QTest::newRow("single quotes") << QByteArray("D='sk-123'\r\n") << "D"
                                   << "sk-123";
    QTest::newRow("trailing comment") << QByteArray("E=value # note\n") << "E"
                                      << "value";
    // If the first line were read as a setting, there would be two candidates for F; only the
    // second counts.
    QTest::newRow("comment line ignored") << QByteArray("# F=1\nF=2\n") << "F"
                                          << "2";
    // A name with nothing after the equals sign is still a setting.
    QTest::newRow("empty value") << QByteArray("G=\n") << "G"
                                 << "";
    // The line is split at its first equals sign, and later ones belong to the value.
    QTest::newRow("url with =") << QByteArray("H=http://h/v1?a=b\n") << "H"
                                << "http://h/v1?a=b";
}

void BackendUnitTests::envFileLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const auto values = EnvFile::parse(text);
    // value() returns an empty string for a missing key, so without this check the "empty value"
    // row would pass even if the line were dropped.
    QVERIFY(values.contains(key));
    QCOMPARE(values.value(key), value);
}

void BackendUnitTests::queryDecoding_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plus is a blank") << QByteArray("user_id=local&q=a+b") << "q"
                                     << "a b";
    // Plus signs must become blanks before the percent codes are decoded. In the other order
    // "c%2B%2B" would first turn into "c++" and then into "c" with two blanks.
    QTest::newRow("encoded plus") << QByteArray("q=c%2B%2B") << "q"
                                  << "c++";
    QTest::newRow("utf-8") << QByteArray("q=%C3%A9t%C3%A9") << "q" << QString::fromUtf8("été");
    // A second user_id added to the end of a query cannot replace the first.
    QTest::newRow("first wins") << QByteArray("user_id=local&user_id=admin") << "user_id"
                                << "local";
    QTest::newRow("no value") << QByteArray("flag&x=1") << "flag"
                              << "";
}

void BackendUnitTests::queryDecoding()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const auto parsed = Request::parseQuery(query);
    // As with the settings file, this tells a parameter without a value from one that is absent.
    QVERIFY(parsed.contains(key));
    QCOMPARE(parsed.value(key), value);
}

void BackendUnitTests::templatesFillOnce_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simple") << "Tone: {{tone}}."
                            << "Tone: formal.";
    QTest::newRow("spaces inside braces") << "{{ tone }}"
                                          << "formal";
    // Filling is a single pass: the inserted text is not searched again. A second pass would turn
    // it into "say formal" and let a user's text pull in other values.
    QTest::newRow("value holding a placeholder stays literal") << "{{text}}"
                                                               << "say {{tone}}";
    // A placeholder without a value disappears instead of reaching the prompt as raw braces.
    QTest::newRow("unknown is empty") << "a{{missing}}b"
                                      << "ab";
    QTest::newRow("single braces untouched") << "{tone}"
                                             << "{tone}";
}

void BackendUnitTests::templatesFillOnce()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    // The value of "text" itself looks like a placeholder, which is what the single-pass row
    // depends on.
    const QHash<QString, QString> values{{"tone", "formal"}, {"text", "say {{tone}}"}};
    QCOMPARE(ToolCatalogue::render(pattern, values), expected);
}

void BackendUnitTests::multipartBodies_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QByteArray>("data");

    // The part holds two traps: a semicolon inside the quoted file name, and a data line "--XyZx"
    // that starts like the delimiter but goes on. The expected data keeps that line and loses the
    // final line end, which belongs to the closing delimiter.
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a; b.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\nline1\r\n--XyZx\r\nline2\r\n--XyZ--\r\n";
    QTest::newRow("well formed") << QByteArray("multipart/form-data; boundary=XyZ") << part << true << "a; b.txt"
                                 << QByteArray("line1\r\n--XyZx\r\nline2");
    QTest::newRow("quoted boundary") << QByteArray("multipart/form-data; boundary=\"XyZ\"") << part << true
                                     << "a; b.txt" << QByteArray("line1\r\n--XyZx\r\nline2");
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << part << false << "" << QByteArray();
    QTest::newRow("not multipart") << QByteArray("application/json") << part << false << "" << QByteArray();
    // Without the closing delimiter the upload may be cut off, so "abc" is not accepted as a
    // complete part.
    QTest::newRow("no closing delimiter")
        << QByteArray("multipart/form-data; boundary=XyZ")
        << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc") << false << ""
        << QByteArray();

    // One form with the given Content-Disposition of its "file" part and `extra` more parts.
    const auto form = [](const QByteArray &disposition, int extra = 0) {
        QByteArray body = "--XyZ\r\nContent-Disposition: " + disposition + "\r\n\r\ndata\r\n";
        // The extra parts are named note0, note1 and so on, so they add to the count without
        // competing with "file".
        for (int i = 0; i < extra; ++i)
            body += "--XyZ\r\nContent-Disposition: form-data; name=\"note" + QByteArray::number(i) + "\"\r\n\r\nx\r\n";
        return body + "--XyZ--\r\n";
    };
    const QByteArray type = "multipart/form-data; boundary=XyZ";
    // "filename=" contains "name=", so a plain text search for the name would find report.txt here
    // instead of file.
    QTest::newRow("name after filename") << type << form(R"(form-data; filename="report.txt"; name="file")") << true
                                         << "report.txt" << QByteArray("data");
    // The same trap inside a quoted value: the text "name=" in the file name is not a parameter.
    QTest::newRow("file name holding name=") << type << form(R"(form-data; filename="name=x.txt"; name="file")") << true
                                             << "name=x.txt" << QByteArray("data");
    // A backslash before a quote is removed and the quote kept; it does not end the value.
    QTest::newRow("escaped quotes in the file name")
        << type << form(R"(form-data; name="file"; filename="say \"hi\".txt")") << true << "say \"hi\".txt"
        << QByteArray("data");
    // Parameter names are matched in any case, but the value keeps its own.
    QTest::newRow("upper-case parameter names")
        << type << form(R"(form-data; NAME="file"; FILENAME="A.TXT")") << true << "A.TXT" << QByteArray("data");
    QTest::newRow("bare parameter values")
        << type << form("form-data; name=file; filename=plain.txt") << true << "plain.txt" << QByteArray("data");
    // The limit counts every part: "file" plus 99 others makes 100 and passes, while the next row
    // has 101 and is refused.
    QTest::newRow("as many parts as allowed")
        << type << form(R"(form-data; name="file"; filename="a.txt")", 99) << true << "a.txt" << QByteArray("data");
    // Each part costs work: a form of thousands of tiny parts is refused, not parsed.
    QTest::newRow("too many parts") << type << form(R"(form-data; name="file"; filename="a.txt")", 100) << false << ""
                                    << QByteArray();
}

void BackendUnitTests::multipartBodies()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, filename);
    QFETCH(QByteArray, data);
    try {
        const auto parts = MultipartForm::parse(contentType, body);
        // Reached only when parse() did not throw, so a row that should be refused fails here.
        QVERIFY(valid);
        const auto file = MultipartForm::find(parts, QStringLiteral("file"));
        QVERIFY(file.has_value());
        QCOMPARE(file->filename, filename);
        QCOMPARE(file->data, data);
    } catch (const ApiError &error) {
        // The other direction: a row that should be accepted fails with the parser's message.
        QVERIFY2(!valid, qPrintable(error.message()));
        // All refused forms share one status and one code, whatever the cause.
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.code(), QStringLiteral("invalid_multipart"));
    }
}

void BackendUnitTests::bodyReaderChecks_data()
{
    QTest::addColumn<QByteArray>("json");
    // Picks which reader call the row exercises: "integer", "text", "list" or, for any other word,
    // the nested case.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("failure"); // empty: accepted
    // JSON does not tell 3.0 from 3, so a number counts as whole by its value and not by how it is
    // written.
    QTest::newRow("whole number as 3.0") << QByteArray(R"({"n":3.0})") << "integer"
                                         << "";
    QTest::newRow("fraction") << QByteArray(R"({"n":3.5})") << "integer"
                              << "\"n\" must be a whole number.";
    QTest::newRow("out of range") << QByteArray(R"({"n":99999})") << "integer"
                                  << "\"n\" must be between 1 and 100.";
    // The member is optional, so null passes as if it had been left out.
    QTest::newRow("null counts as absent") << QByteArray(R"({"n":null})") << "integer"
                                           << "";
    // Text made up of blanks alone counts as empty.
    QTest::newRow("blank text") << QByteArray(R"({"t":" "})") << "text"
                                << "\"t\" must not be empty.";
    // Six characters against the limit of 5 given in the test body.
    QTest::newRow("too long") << QByteArray(R"({"t":"abcdef"})") << "text"
                              << "\"t\" is longer than 5 characters.";
    QTest::newRow("mixed list") << QByteArray(R"({"l":["a",1]})") << "list"
                                << "\"l\" must be a list of texts.";
    // The message names the full path to the member, so a client can find it in a nested body.
    QTest::newRow("nested name") << QByteArray(R"({"o":{"t":1}})") << "nested"
                                 << "\"o.t\" must be text.";
}

void BackendUnitTests::bodyReaderChecks()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, check);
    QFETCH(QString, failure);
    // Just the body is filled in; parse() gets no headers here.
    Request request;
    request.body = json;
    try {
        const BodyReader body = BodyReader::parse(request);
        if (check == QLatin1String("integer"))
            body.optionalInteger(QStringLiteral("n"), 1, 100);
        else if (check == QLatin1String("text"))
            body.requiredText(QStringLiteral("t"), 5);
        else if (check == QLatin1String("list"))
            body.optionalTextList(QStringLiteral("l"));
        else
            body.nested(QStringLiteral("o")).requiredText(QStringLiteral("t"));
        // The returned values are dropped, because these rows are about which bodies are accepted
        // and the exact message when one is not.
        QVERIFY2(failure.isEmpty(), "accepted a bad value");
    } catch (const ApiError &error) {
        // For an accepted row the expected message is empty, so an unexpected error fails on this
        // comparison too.
        QCOMPARE(error.message(), failure);
        // The body is valid JSON with a wrong value, hence 422. Bodies that are not valid JSON
        // text get 400, as the next test shows.
        QCOMPARE(error.status(), 422);
    }
}

void BackendUnitTests::bodyTextIsKeptOrRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("text"); // member "t" when accepted

    // The two escapes form one character: 0xD83D gives 0x3D and 0xDE00 gives 0x200, so 0x10000 +
    // 0x3D * 0x400 + 0x200 = 0x1F600.
    QTest::newRow("pair of escapes") << QByteArray(R"({"t":"a\ud83d\ude00b"})") << true
                                     << QString::fromUtf8("a\U0001F600b");
    // A client may send U+FFFD on purpose. The check therefore cannot simply look for that
    // character in the decoded text as a sign of damage.
    QTest::newRow("escaped replacement character")
        << QByteArray(R"({"t":"a\ufffdb"})") << true << QString::fromUtf8("a\uFFFDb");
    QTest::newRow("utf-8 text") << QByteArray("{\"t\":\"\xc3\xa9t\xc3\xa9\"}") << true << QString::fromUtf8("été");
    // A lone half of a pair is no text: it must not reach storage, where it would swallow
    // the character after it.
    QTest::newRow("lone high surrogate") << QByteArray(R"({"t":"a\ud800b"})") << false << QString();
    QTest::newRow("lone low surrogate") << QByteArray(R"({"t":"a\udc00b"})") << false << QString();
    QTest::newRow("high surrogate at the end") << QByteArray(R"({"t":"a\ud800"})") << false << QString();
    // Another escape does follow, but 0041 is the letter A and not the second half of a pair.
    QTest::newRow("high surrogate before a letter escape")
        << QByteArray(R"({"t":"\ud800\u0041"})") << false << QString();
    // Both halves are present, yet a low one may only follow a high one, so each of them stands
    // alone.
    QTest::newRow("pair in the wrong order") << QByteArray(R"({"t":"\ude00\ud83d"})") << false << QString();
    // The member "t" is fine by itself; one bad name spoils the whole body.
    QTest::newRow("in a member name") << QByteArray(R"({"\ud800":"x","t":"y"})") << false << QString();
    // The check covers the whole document and not just the members a handler happens to read.
    QTest::newRow("in a nested list") << QByteArray(R"({"t":"y","l":[{"x":["\udfff"]}]})") << false << QString();
    // The byte 0xff cannot occur anywhere in UTF-8.
    QTest::newRow("invalid utf-8 byte") << QByteArray("{\"t\":\"a\xff\"}") << false << QString();
    // These three bytes would decode to U+D800. UTF-8 forbids that, so this is the lone surrogate
    // again without an escape.
    QTest::newRow("surrogate written as utf-8") << QByteArray("{\"t\":\"a\xed\xa0\x80\"}") << false << QString();
}

void BackendUnitTests::bodyTextIsKeptOrRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(QString, text);
    Request request;
    request.body = json;
    try {
        const BodyReader body = BodyReader::parse(request);
        // Parsing must already have thrown for a bad body, before any member is asked for.
        QVERIFY2(accepted, "accepted a body that is not valid text");
        QCOMPARE(body.requiredText(QStringLiteral("t")), text);
    } catch (const ApiError &error) {
        QVERIFY2(!accepted, qPrintable(error.message()));
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.code(), QStringLiteral("invalid_json"));
    }
}

void BackendUnitTests::allowedHosts_data()
{
    QTest::addColumn<QByteArray>("header"); // "Host: ..." or "Origin: ..."
    QTest::addColumn<bool>("accepted");
    QTest::newRow("loopback address") << QByteArray("Host: 127.0.0.1:8765") << true;
    QTest::newRow("localhost without port") << QByteArray("Host: localhost") << true;
    // An IPv6 address needs its brackets, because its own colons could not be told from the one
    // before a port; the row with a bare ::1 is refused for that reason.
    QTest::newRow("ipv6 loopback") << QByteArray("Host: [::1]:8765") << true;
    // The name matches regardless of case and with any valid port, although the setting lists no
    // port.
    QTest::newRow("deployment name, any case") << QByteArray("Host: Quillory.Example.COM:443") << true;
    QTest::newRow("ipv6 without brackets") << QByteArray("Host: ::1") << false;
    // A colon promises a port, so nothing after it is an error and not the default port.
    QTest::newRow("empty port") << QByteArray("Host: localhost:") << false;
    QTest::newRow("port not a number") << QByteArray("Host: localhost:80a") << false;
    // The address does lie in the loopback network, but hosts are compared exactly and not by
    // range.
    QTest::newRow("other loopback address") << QByteArray("Host: 127.0.0.2:8765") << false;
    // Guards against comparing just the end of the name.
    QTest::newRow("name ending in a loopback name") << QByteArray("Host: evil-localhost:8765") << false;
    // Allowing a name does not allow the names below it.
    QTest::newRow("sub-domain of a deployment name") << QByteArray("Host: www.quillory.example.com") << false;
    QTest::newRow("empty host") << QByteArray("Host: ") << false;
    QTest::newRow("origin on loopback") << QByteArray("Origin: http://localhost:5173") << true;
    QTest::newRow("https origin of the deployment") << QByteArray("Origin: https://quillory.example.com") << true;
    // An origin is a scheme, a host and an optional port, so anything further is refused.
    QTest::newRow("origin with a path") << QByteArray("Origin: http://localhost/x") << false;
    // The host part is localhost, but a browser does not put user info into an origin.
    QTest::newRow("origin with user info") << QByteArray("Origin: http://evil.example@localhost") << false;
    // Browsers send "null" for pages without a usable origin, such as sandboxed frames, so it
    // identifies nobody.
    QTest::newRow("opaque origin") << QByteArray("Origin: null") << false;
    QTest::newRow("file origin") << QByteArray("Origin: file://") << false;
    QTest::newRow("extension origin") << QByteArray("Origin: chrome-extension://abcdef") << false;
}

void BackendUnitTests::allowedHosts()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, accepted);
    // The setting has blanks at both ends, an empty entry between two commas and a bracketed IPv6
    // address. The empty entry must be skipped; if it became an allowed name, the "empty host" row
    // would pass the check.
    const AllowedHosts hosts(AllowedHosts::parseSetting(QStringLiteral(" quillory.example.com,,[2001:db8::1] ")));
    // Cuts at the first colon and skips the blank after it: for "Host: localhost:" the value
    // starts at index 6 and keeps its own colon.
    const QByteArray value = header.mid(header.indexOf(':') + 2);
    QCOMPARE(header.startsWith("Host") ? hosts.acceptsHost(value) : hosts.acceptsOrigin(value), accepted);
}

namespace {

// The framer's steps over `stream` fed in pieces of `piece` bytes, as text: "head METHOD
// TARGET", "end BODYBYTES", "upgraded" or "failed STATUS".
QStringList framingSteps(const QByteArray &stream, qsizetype piece)
{
    // One framer sees the whole stream, so what it has read so far must survive from piece to
    // piece.
    RequestFramer framer;
    QStringList steps;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter than the others: 20 bytes in pieces of 7 give 7, 7 and 6.
        QByteArrayView data = QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at));
        // One piece can complete several steps, so the rest is offered again until the framer asks
        // for more. The call is repeated even when nothing is left: a request without a body, fed
        // byte by byte, yields both its head and its end on the last byte.
        while (true) {
            qsizetype used = 0;
            const RequestFramer::Step step = framer.next(data, used);
            data = data.sliced(used);
            // The only way on to the next piece. A step that has no branch below adds no text,
            // which keeps the list independent of how a body was cut up.
            if (step == RequestFramer::Step::needMore)
                break;
            if (step == RequestFramer::Step::head)
                steps << QString::fromLatin1("head " + framer.head().method + ' ' + framer.head().target);
            else if (step == RequestFramer::Step::end)
                steps << QStringLiteral("end %1").arg(framer.bodyBytes());
            else if (step == RequestFramer::Step::upgraded)
                return steps << QStringLiteral("upgraded");
            else if (step == RequestFramer::Step::failed)
                return steps << QStringLiteral("failed %1").arg(framer.failureStatus());
        }
    }
    return steps;
}

} // namespace

void BackendUnitTests::requestFraming_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("no body") << QByteArray("GET /a?b=1 HTTP/1.1\r\nHost: h\r\n\r\n")
                             << QStringList{"head GET /a?b=1", "end 0"};
    // The length alone decides where the body ends: "a", "b" and "c" with two line feeds make 5
    // bytes.
    QTest::newRow("length, line feeds in the body")
        << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\na\nb\nc") << QStringList{"head POST /a", "end 5"};
    // Chunk sizes are hexadecimal: 3 and A, which is 10, make 13 body bytes. The extension after
    // the semicolon and the trailer do not count, and the coding name is matched in any case.
    QTest::newRow("chunks with an extension and a trailer") << QByteArray(
        "POST /c HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n")
                                                            << QStringList{"head POST /c", "end 13"};
    // The stray line end after the first body is skipped before the next request is read.
    QTest::newRow("one request after another")
        << QByteArray("POST /1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nab\r\nGET /2 HTTP/1.0\r\n\r\n")
        << QStringList{"head POST /1", "end 2", "head GET /2", "end 0"};
    // Connection is a list, so Upgrade has to be found among its entries. The two bytes after the
    // head are WebSocket data and must not be read as another request.
    QTest::newRow("websocket upgrade") << QByteArray(
        "GET /s HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n\r\n\x81\x05")
                                       << QStringList{"head GET /s", "upgraded"};
    // Without the entry in Connection the Upgrade header has no effect, and this stays an ordinary
    // request.
    QTest::newRow("upgrade not named in Connection")
        << QByteArray("GET /s HTTP/1.1\r\nUpgrade: websocket\r\n\r\n") << QStringList{"head GET /s", "end 0"};

    // Whatever two parsers could frame differently is refused.
    QTest::newRow("length and chunks") << QByteArray(
        "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n")
                                       << QStringList{"failed 400"};
    // Repeated lengths are refused even though they agree.
    QTest::newRow("two lengths") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n")
                                 << QStringList{"failed 400"};
    // A length consists of digits only; a general number parser would accept the sign.
    QTest::newRow("signed length") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: +3\r\n\r\n")
                                   << QStringList{"failed 400"};
    // HTTP does allow this list, but the framer takes chunked on its own and nothing else.
    QTest::newRow("other coding") << QByteArray("POST /a HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")
                                  << QStringList{"failed 400"};
    // A line starting with a blank once continued the header above it. One parser may join the
    // lines where another sees a new header.
    QTest::newRow("folded header") << QByteArray("GET /a HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n")
                                   << QStringList{"failed 400"};
    QTest::newRow("bare line feed in the head")
        << QByteArray("GET /a HTTP/1.1\nHost: h\r\n\r\n") << QStringList{"failed 400"};
    QTest::newRow("blank before the colon")
        << QByteArray("GET /a HTTP/1.1\r\nHost : h\r\n\r\n") << QStringList{"failed 400"};
    // This form carries a host of its own, which could disagree with the Host header.
    QTest::newRow("absolute target") << QByteArray("GET http://evil.example/a HTTP/1.1\r\n\r\n")
                                     << QStringList{"failed 400"};
    // The target looks like an ordinary path, so it is the method that is refused.
    QTest::newRow("connect") << QByteArray("CONNECT /a HTTP/1.1\r\n\r\n") << QStringList{"failed 400"};
    QTest::newRow("other version") << QByteArray("GET /a HTTP/2.0\r\n\r\n") << QStringList{"failed 400"};
    // Errors in the chunks show up after the head has been handed out, so a caller must be ready
    // for a failure on a request it has already begun.
    QTest::newRow("chunk size not hex") << QByteArray(
        "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n")
                                        << QStringList{"head POST /a", "failed 400"};
    // After three bytes a line end is due, and the "d" in its place is an error and not more data.
    QTest::newRow("chunk longer than its size")
        << QByteArray("POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n")
        << QStringList{"head POST /a", "failed 400"};
    // The header value alone is 71680 bytes. The status is 431, which HTTP reserves for oversized
    // header fields, and no head step comes first.
    QTest::newRow("head too long") << "GET /a HTTP/1.1\r\nX-A: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n"
                                   << QStringList{"failed 431"};
}

void BackendUnitTests::requestFraming()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, steps);
    // The same steps whether the bytes come at once, one by one or in odd pieces.
    QCOMPARE(framingSteps(stream, stream.size()), steps);
    // Single bytes split every line end and every chunk size, the places where a parser is most
    // likely to lose its state.
    QCOMPARE(framingSteps(stream, 1), steps);
    QCOMPARE(framingSteps(stream, 7), steps);
}

void BackendUnitTests::serverOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("tokens"); // QUILLORY_AUTH=tokens
    QTest::addColumn<bool>("accepted");
    // In refused rows the address, port and command are fillers; the test returns before comparing
    // them.
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("command");
    QTest::newRow("defaults") << QStringList{} << false << true << "127.0.0.1" << 8765 << QStringList{};
    // Port 0 is accepted and asks the operating system for a free port.
    QTest::newRow("ipv6 loopback") << QStringList{"--address", "::1", "--port", "0"} << false << true << "::1" << 0
                                   << QStringList{};
    // This name is turned into the IPv4 loopback address. Other host names are refused, as the
    // "host name" row shows.
    QTest::newRow("localhost") << QStringList{"-a", "localhost"} << false << true << "127.0.0.1" << 8765
                               << QStringList{};
    QTest::newRow("any address refused") << QStringList{"--address", "0.0.0.0"} << false << false << "" << 0
                                         << QStringList{};
    QTest::newRow("lan address refused") << QStringList{"--address", "192.168.1.5"} << false << false << "" << 0
                                         << QStringList{};
    // An address outside loopback needs one of two things: this switch, or token access as in the
    // next row.
    QTest::newRow("lan address allowed") << QStringList{"--address", "192.168.1.5", "--allow-remote"} << false << true
                                         << "192.168.1.5" << 8765 << QStringList{};
    QTest::newRow("lan address with tokens")
        << QStringList{"--address", "10.0.0.7"} << true << true << "10.0.0.7" << 8765 << QStringList{};
    // Ports end at 65535. Cut to 16 bits, 70000 would silently become 4464.
    QTest::newRow("bad port") << QStringList{"--port", "70000"} << false << false << "" << 0 << QStringList{};
    QTest::newRow("host name") << QStringList{"--address", "example.com"} << false << false << "" << 0 << QStringList{};
    QTest::newRow("stray argument") << QStringList{"serve"} << false << false << "" << 0 << QStringList{};
    QTest::newRow("users add") << QStringList{"users", "add", "ana"} << false << true << "127.0.0.1" << 8765
                               << QStringList{"users", "add", "ana"};
    // Options may come before the command and are not counted as part of it. The folder ends the
    // way the last check of the test expects.
    QTest::newRow("users revoke, data folder")
        << QStringList{"--data-dir", "/srv/q/quillory/backend", "users", "revoke", "ben"} << false << true
        << "127.0.0.1" << 8765 << QStringList{"users", "revoke", "ben"};
    QTest::newRow("users list") << QStringList{"users", "list"} << false << true << "127.0.0.1" << 8765
                                << QStringList{"users", "list"};
    QTest::newRow("users add without a name")
        << QStringList{"users", "add"} << false << false << "" << 0 << QStringList{};
    // "list" takes no name, so the number of words is checked for each action and not just a
    // minimum.
    QTest::newRow("users list with a name")
        << QStringList{"users", "list", "ana"} << false << false << "" << 0 << QStringList{};
    QTest::newRow("users: unknown action")
        << QStringList{"users", "delete", "ana"} << false << false << "" << 0 << QStringList{};
}

void BackendUnitTests::serverOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, tokens);
    QFETCH(bool, accepted);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QStringList, command);
    ServerOptions options;
    QString error;
    // The address is checked only if parsing succeeded, so the error text is that of the first
    // step that failed.
    const bool parsed = ServerOptions::parse(QStringList{"quillory-backend"} + arguments, options, error)
        && options.checkAddress(tokens, error);
    QCOMPARE(parsed, accepted);
    if (!accepted) {
        // A refusal without a reason would leave the user with a program that just exits.
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(options.address.toString(), address);
    QCOMPARE(int(options.port), port);
    QCOMPARE(options.command, command);
    // Holds for the default folder as well as for the one given with --data-dir.
    QVERIFY(options.dataDir.endsWith(QStringLiteral("/quillory/backend")));
}

QTEST_GUILESS_MAIN(BackendUnitTests)
#include "backend_unit_tests.moc"
