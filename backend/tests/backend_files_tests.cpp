// Uploads, downloads and the office-tool endpoints against the real executable: files kept
// by id, drafts written by a fake model, and input checks before any work is done.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QtTest>

// Sends real HTTP requests to one backend process that is shared by nearly all tests and uses a
// fake model server for its generated text. The setup starts both and uploads one reader file and
// one sheet, whose ids later tests put into their requests. Qt Test runs the slots in the order
// they are declared, and a function ending in _data supplies the rows for the test of the same
// name. An answer given to the fake model stays in force for later requests until another replaces
// it, so tests that depend on the model's text set it first.
class BackendFilesTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void uploadsAreKeptByIdAndDownloaded_data();
    void uploadsAreKeptByIdAndDownloaded();
    void uploadsAreReachedOnlyByTheirOwner_data();
    void uploadsAreReachedOnlyByTheirOwner();
    void badUploadsAreRefused_data();
    void badUploadsAreRefused();
    void formsOfManyPartsAreRefused();
    void fileEndpointsCheckTheirInput_data();
    void fileEndpointsCheckTheirInput();
    void draftsComeFromTheModel();
    void draftsNeedAModel();
    void providerFailuresLeaveTheServiceRunning();
    // Declared last, so the shared backend is stopped and started again only after the other tests
    // have used it.
    void uploadsSurviveARestart();

private:
    QString upload(const QString &kind, const QString &name, const QByteArray &data);

    // Declared before the backend, so it is destroyed after it: members are destroyed in reverse
    // order.
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
    // Ids of the two files uploaded in initTestCase. They stay valid for the whole run, and
    // uploadsSurviveARestart reads the first one back after the restart.
    QString m_readerId;
    QString m_sheetId;
};

// A small valid PDF; `extra` goes into a stream that no page uses.
static QByteArray minimalPdf(const QByteArray &extra)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Terms apply.) Tj ET";
    // Position in this list gives the object number, counted from 1, and the "n 0 R" references
    // inside the strings rely on it: the page is object 3 and points to content 4 and font 5.
    // Nothing refers to object 6, which holds `extra`. Inserting an object in the middle would
    // mean renumbering the references.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(extra.size()) + " >>\nstream\n" + extra + "\nendstream"};
    for (int i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, because the cross-reference
        // table needs the position of its first byte. The header line is 9 bytes long, so object 1
        // starts at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, since entry 0 is the head of the free
    // list. With six objects the count is 7, and the same number goes into /Size in the trailer.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, because readers find entries by multiplication: ten
    // digits padded with zeros, then ten more characters including the space before the newline.
    // Offset 9 becomes 0000000009.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Uploads without a user_id and returns the new file's id. A refused upload shows up as an empty
// string, not as a test failure, so the caller has to check the result.
QString BackendFilesTests::upload(const QString &kind, const QString &name, const QByteArray &data)
{
    return m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data).object().value("id").toString();
}

void BackendFilesTests::initTestCase()
{
    // The order matters: the fake server must listen before its address is asked for, and the
    // environment must be set before start(), since a process receives its environment when it is
    // launched.
    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
    m_readerId = upload(QStringLiteral("reader"), QStringLiteral("contract.txt"), "Terms apply.");
    m_sheetId = upload(QStringLiteral("sheets"), QStringLiteral("budget.csv"), "a,b\n1,2\n");
    // Without this check a failed upload would surface only later, as puzzling 404 answers in
    // tests that use the ids.
    QVERIFY(!m_readerId.isEmpty() && !m_sheetId.isEmpty());
}

void BackendFilesTests::cleanupTestCase()
{
    m_backend.stop();
}

void BackendFilesTests::uploadsAreKeptByIdAndDownloaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    // A PDF whose unused stream holds every byte value: the upload keeps it byte for byte.
    QByteArray binary;
    // 7 and 256 share no factor, so any 256 consecutive steps give 256 different bytes: 0, 7, 14
    // and so on, with i = 37 wrapping from 259 to 3. 70000 bytes run through the full set 273
    // times.
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7));
    QTest::newRow("pdf with every byte value") << "reader"
                                               << "Report 2025.pdf" << minimalPdf(binary);
    // The line looks like a multipart delimiter but belongs to the file, so a parser that splits
    // on any line starting with two dashes would cut the content short.
    QTest::newRow("text with crlf and boundary-like line")
        << "reader"
        << "notes.txt" << QByteArray("line\r\n--boundary\r\nend\r\n");
    // Only the last part of the name may survive: the test expects "passwd.csv" as the filename
    // and "csv" as the format.
    QTest::newRow("path in the name") << "sheets"
                                      << "../../etc/passwd.csv" << QByteArray("x,y\n");
}

void BackendFilesTests::uploadsAreKeptByIdAndDownloaded()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const HttpResult stored = m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data);
    QCOMPARE(stored.status, 201);
    const QJsonObject info = stored.object();
    const QString id = info.value("id").toString();
    QVERIFY(!id.isEmpty());
    // The expected values are derived from the uploaded name with QFileInfo, so a row needs no
    // columns for them: "Report 2025.pdf" gives the format "pdf".
    QCOMPARE(info.value("filename").toString(), QFileInfo(name).fileName());
    QCOMPARE(info.value("size").toInteger(), data.size());
    QCOMPARE(info.value("format").toString(), QFileInfo(name).suffix());

    const HttpResult download = m_http.get(m_backend.url("/api/v1/files/" + id));
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, data);
    QVERIFY(download.headers.value("content-disposition").contains("attachment"));
    // Another user gets 404 and not 403, the same status that the reader gives for an id that does
    // not exist.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/files/" + id + "?user_id=someone-else")).status, 404);
    QCOMPARE(m_http.get(m_backend.url("/api/v1/files/" + id + "?user_id=local")).status, 200);
}

void BackendFilesTests::uploadsAreReachedOnlyByTheirOwner_data()
{
    QTest::addColumn<QString>("owner"); // user_id of the upload; empty: none given
    QTest::addColumn<QString>("asking"); // user_id of the later requests; empty: none given
    QTest::addColumn<bool>("reaches");
    // The desktop's downloads send no user_id: they act as the desktop user "local".
    QTest::newRow("another user's file, no user_id") << "alice"
                                                     << "" << false;
    QTest::newRow("another user's file, other user_id") << "alice"
                                                        << "bob" << false;
    QTest::newRow("own file") << "alice"
                              << "alice" << true;
    QTest::newRow("desktop file, no user_id") << ""
                                              << "" << true;
    QTest::newRow("desktop file, user_id local") << ""
                                                 << "local" << true;
    QTest::newRow("desktop file, other user_id") << ""
                                                 << "alice" << false;
}

void BackendFilesTests::uploadsAreReachedOnlyByTheirOwner()
{
    QFETCH(QString, owner);
    QFETCH(QString, asking);
    QFETCH(bool, reaches);
    // An empty column leaves the parameter out of the URL altogether, which is a different request
    // from one with an empty user_id.
    const QString ownerQuery = owner.isEmpty() ? QString() : "?user_id=" + owner;
    const QString askingQuery = asking.isEmpty() ? QString() : "?user_id=" + asking;
    const HttpResult stored =
        m_http.upload(m_backend.url("/api/v1/reader/import" + ownerQuery), "private.txt", "Salary: 1");
    QCOMPARE(stored.status, 201);
    const QString id = stored.object().value("id").toString();

    const HttpResult download = m_http.get(m_backend.url("/api/v1/files/" + id + askingQuery));
    QCOMPARE(download.status, reaches ? 200 : 404);
    // Looking at the body as well as the status makes sure that a refusal does not carry the
    // file's text.
    QCOMPARE(download.body.contains("Salary"), reaches);
    // The same rule has to hold where the id travels in the JSON body and the backend reads the
    // file on the caller's behalf, not just for direct downloads.
    const HttpResult read = m_http.post(m_backend.url("/api/v1/reader/summarise" + askingQuery), {{"file_id", id}});
    QCOMPARE(read.status, reaches ? 200 : 404);
}

// The rows separate three kinds of refusal: 415 for a file type the endpoint does not take, 422
// for a missing, empty or unreadable file, and 413 for size. The type depends on the endpoint: an
// .xlsx name is refused by the reader with 415, while the sheets endpoint gets as far as opening
// it.
void BackendFilesTests::badUploadsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("wrong type for reader") << "/api/v1/reader/import"
                                           << "setup.exe" << QByteArray("MZ") << "file" << 415 << "unsupported_file";
    QTest::newRow("workbook into reader") << "/api/v1/reader/import"
                                          << "a.xlsx" << QByteArray("PK") << "file" << 415 << "unsupported_file";
    QTest::newRow("wrong field") << "/api/v1/sheets/import"
                                 << "a.csv" << QByteArray("a") << "upload" << 422 << "invalid_field";
    QTest::newRow("empty file") << "/api/v1/sheets/import"
                                << "a.csv" << QByteArray() << "file" << 422 << "invalid_field";
    QTest::newRow("not really a zip") << "/api/v1/sheets/import"
                                      << "figures.xlsx" << QByteArray("PK\x03\x04 not really a zip", 24) << "file"
                                      << 422 << "unreadable_file";
    // 21 * 1024 * 1024 is 22,020,096 bytes of plain text with an accepted extension, so size is
    // the only reason left to refuse it.
    QTest::newRow("too large") << "/api/v1/reader/import"
                               << "big.txt" << QByteArray(21 * 1024 * 1024, 'x') << "file" << 413
                               << "payload_too_large";
}

void BackendFilesTests::badUploadsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, field);
    QFETCH(int, status);
    QFETCH(QString, code);
    // Counting the stored files before and after shows that a refused upload leaves nothing behind
    // on disk. Comparing with the earlier count, not with zero, is needed because the setup and
    // earlier tests have already stored files.
    const qsizetype before = QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size();
    const HttpResult result = m_http.upload(m_backend.url(path), name, data, field);
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    QCOMPARE(QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size(), before);

    // Sent once per row to the row's own path: a JSON body is refused as a malformed form whatever
    // the upload above was refused for.
    const HttpResult json = m_http.post(m_backend.url(path), {{"file", "x"}});
    QCOMPARE(json.status, 400);
    QCOMPARE(json.errorCode(), QStringLiteral("invalid_multipart"));
}

void BackendFilesTests::formsOfManyPartsAreRefused()
{
    // A file part followed by thousands of tiny ones, all within the size limit.
    QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nkept?\r\n";
    // Each part is 51 bytes, so 20000 of them come to about 1 MB, far below the 21 MiB row above.
    // The refusal must therefore come from the form itself and not from its size, which is why 400
    // is expected and not 413.
    for (int i = 0; i < 20000; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n\r\n";
    body += "--b--\r\n";
    const qsizetype before = QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size();
    // The form is sent as raw bytes because the upload helper takes only one file. The boundary in
    // the header must match the "--b" lines built above.
    const HttpResult result = m_http.send("POST", m_backend.url("/api/v1/reader/import"), body,
                                          {{"Content-Type", "multipart/form-data; boundary=b"}});
    QCOMPARE(result.status, 400);
    QCOMPARE(result.errorCode(), QStringLiteral("invalid_multipart"));
    QCOMPARE(QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size(), before);
    // A refusal alone is not enough: the process must still be answering after it has dealt with
    // the oversized part list.
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/health"))).status, 200);
}

// In the bodies, {r} and {s} are placeholders for the ids of the uploaded reader file and sheet.
// Each row should have just one thing wrong, so that the expected code can come from that alone.
// Bad or missing values give 422, while unknown ids and unknown actions give 404.
void BackendFilesTests::fileEndpointsCheckTheirInput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // A question of spaces counts as missing, so trimming has to happen before the check for
    // emptiness.
    QTest::newRow("reader ask without question") << "/api/v1/reader/ask"
                                                 << R"({"file_id":"{r}","question":"  "})" << 422 << "invalid_field";
    QTest::newRow("reader unknown file") << "/api/v1/reader/review"
                                         << R"({"file_id":"nope"})" << 404 << "not_found";
    // An empty id is an invalid field, 422, unlike the id "nope" in the row above, which is well
    // formed but unknown and gives 404.
    QTest::newRow("reader compare without right") << "/api/v1/reader/compare"
                                                  << R"({"left_id":"{r}","right_id":""})" << 422 << "invalid_field";
    // The id exists but belongs to a sheet, so lookups must take the kind of file into account and
    // not the id alone.
    QTest::newRow("reader given a sheet") << "/api/v1/reader/extract"
                                          << R"({"file_id":"{s}"})" << 404 << "not_found";
    QTest::newRow("reader unknown action") << "/api/v1/reader/translate"
                                           << R"({"file_id":"{r}"})" << 404 << "not_found";
    QTest::newRow("sheets report format") << "/api/v1/sheets/report"
                                          << R"({"file_id":"{s}","format":"gif"})" << 422 << "invalid_field";
    QTest::newRow("sheets apply unapproved") << "/api/v1/sheets/apply"
                                             << R"({"file_id":"{s}","approve":false})" << 422 << "invalid_field";
    QTest::newRow("sheets narrative nothing") << "/api/v1/sheets/narrative"
                                              << R"({})" << 422 << "invalid_field";
    QTest::newRow("tasks export kind") << "/api/v1/tasks/export"
                                       << R"({"text":"Call Ana","kind":"poster"})" << 422 << "invalid_field";
    QTest::newRow("document render type")
        << "/api/v1/documents/render"
        << R"({"document_type":"poem","title":"T","preview_text":"Body","format":"pdf"})" << 422 << "invalid_field";
    QTest::newRow("presentation theme") << "/api/v1/presentations/render"
                                        << R"({"title":"T","outline_text":"# A","theme":"neon"})" << 422
                                        << "invalid_field";
    QTest::newRow("document draft no instruction") << "/api/v1/documents/draft"
                                                   << R"({"document_type":"memo"})" << 422 << "invalid_field";
    QTest::newRow("tasks extract blank") << "/api/v1/tasks/extract"
                                         << R"({"text":"  "})" << 422 << "invalid_field";
    QTest::newRow("formula no description") << "/api/v1/sheets/formula"
                                            << R"({"file_id":"{s}"})" << 422 << "invalid_field";
}

void BackendFilesTests::fileEndpointsCheckTheirInput()
{
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    // QFETCH made a local copy of the row's text, so replacing the placeholders here does not
    // change the row.
    body.replace(QStringLiteral("{r}"), m_readerId).replace(QStringLiteral("{s}"), m_sheetId);
    // Comparing this count after the request proves that bad input is turned away before the model
    // is called.
    const qsizetype calls = m_llm.requests.size();
    const HttpResult result =
        m_http.send("POST", m_backend.url(path), body.toUtf8(), {{"Content-Type", "application/json"}});
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    QVERIFY(!result.object().value("error").toObject().value("message").toString().isEmpty());
    QCOMPARE(m_llm.requests.size(), calls);
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/api/v1/documents/nope/file"))).status, 404);
    // An upload is not a rendered document.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/presentations/" + m_readerId + "/file")).status, 404);
}

// Each step sets the fake model's reply, calls one endpoint and checks how the reply was turned
// into fields. The reply must be set before the call, or the endpoint would receive the previous
// step's text.
void BackendFilesTests::draftsComeFromTheModel()
{
    m_llm.answerText(
        QStringLiteral("Title: Parking memo\nFrom Monday the car park closes at 8 pm. Contact [TBD name]."));
    const HttpResult doc = m_http.post(m_backend.url(QStringLiteral("/api/v1/documents/draft")),
                                       {{"document_type", "memo"},
                                        {"instruction", "Tell staff the car park closes earlier"},
                                        {"notes", "from Monday"},
                                        {"references", ""},
                                        {"use_llm", true}});
    QCOMPARE(doc.status, 200);
    // The "Title:" line moves into the title and is gone from the preview, and the bracketed [TBD
    // name] stays in the text but is also listed as a placeholder.
    QCOMPARE(doc.object().value("content").toObject().value("title").toString(), QStringLiteral("Parking memo"));
    QCOMPARE(doc.object().value("preview_text").toString(),
             QStringLiteral("From Monday the car park closes at 8 pm. Contact [TBD name]."));
    QCOMPARE(doc.object().value("content").toObject().value("placeholders").toArray(), (QJsonArray{"[TBD name]"}));
    // The last recorded request is the one this draft caused. Its second message carries the
    // brief, which has to contain both the document type and the user's notes.
    const QString brief =
        m_llm.requests.last().value("messages").toArray().at(1).toObject().value("content").toString();
    QVERIFY(brief.contains(QStringLiteral("Document type: memo")) && brief.contains(QStringLiteral("from Monday")));

    m_llm.answerText(QStringLiteral("# Kick-off\n- why\n# Plan\n- steps\n# Risks\n- few"));
    const QJsonObject deck = m_http
                                 .post(m_backend.url(QStringLiteral("/api/v1/presentations/draft")),
                                       {{"text", "Project start notes"}, {"use_llm", true}})
                                 .object();
    // Three lines starting with "# " make three slides. The request gave no title, so the first
    // heading supplies it.
    QCOMPARE(deck.value("slide_count").toInt(), 3);
    QCOMPARE(deck.value("title").toString(), QStringLiteral("Kick-off"));
    QVERIFY(deck.value("outline_text").toString().startsWith(QStringLiteral("# Kick-off")));

    m_llm.answerText(QStringLiteral("- [ ] Call Ana (Ben, Friday)"));
    const HttpResult extracted =
        m_http.post(m_backend.url(QStringLiteral("/api/v1/tasks/extract")), {{"text", "Ben will call Ana by Friday."}});
    // On failure this prints the status, the body and the backend's own output, since the cause of
    // an error lies in the other process.
    QVERIFY2(extracted.status == 200,
             qPrintable(QString::number(extracted.status) + extracted.body + m_backend.output()));
    const QJsonObject tasks = extracted.object();
    QVERIFY2(tasks.value("preview_text").toString() == QStringLiteral("- [ ] Call Ana (Ben, Friday)"),
             QJsonDocument(tasks).toJson().constData());
    // Passes when the id is empty and also when it is absent, because a missing JSON value
    // converts to an empty string.
    QCOMPARE(tasks.value("id").toString(), QString());

    m_llm.answerText(QStringLiteral("=SUM(B:B)\nAdds column B."));
    // Both lines must come back unchanged: the formula on the first and the explanation on the
    // second.
    QCOMPARE(m_http
                 .post(m_backend.url(QStringLiteral("/api/v1/sheets/formula")),
                       {{"file_id", m_sheetId}, {"description", "sum of Amount"}})
                 .object()
                 .value("preview_text")
                 .toString(),
             QStringLiteral("=SUM(B:B)\nAdds column B."));
    m_llm.answerText(QStringLiteral("Sales rose 5%."));
    QCOMPARE(m_http.post(m_backend.url(QStringLiteral("/api/v1/sheets/narrative")), {{"text", "Q1 100, Q2 105"}})
                 .object()
                 .value("preview_text")
                 .toString(),
             QStringLiteral("Sales rose 5%."));
}

// Starts its own backend, with no setEnv call for a model address or name, because the shared one
// was configured at launch. The bodies are complete requests, so the 503 can only be about the
// missing model and not about the input.
void BackendFilesTests::draftsNeedAModel()
{
    BackendProcess plain;
    QVERIFY(plain.start());
    for (const auto &[path, body] : QList<QPair<QString, QJsonObject>>{
             {"/api/v1/documents/draft", {{"document_type", "memo"}, {"instruction", "x"}}},
             {"/api/v1/presentations/draft", {{"text", "x"}}},
             {"/api/v1/tasks/extract", {{"text", "x"}}},
             {"/api/v1/sheets/formula", {{"description", "x"}}}}) {
        const HttpResult result = m_http.post(plain.url(path), body);
        QCOMPARE(result.status, 503);
        QCOMPARE(result.errorCode(), QStringLiteral("llm_not_configured"));
    }
}

void BackendFilesTests::providerFailuresLeaveTheServiceRunning()
{
    // Every generating endpoint, twice, with the model failing: each answers 502 and the
    // service stays up (a failure unwinding through the awaited tasks must not corrupt memory).
    m_llm.answerRaw(500, R"({"error":{"message":"down"}})");
    // The presentation draft appears twice, with and without a title, so that both forms of the
    // request meet the failure. All bodies are valid, since an input error would answer 422 before
    // reaching the model.
    const QList<QPair<QString, QJsonObject>> calls{
        {"/api/v1/documents/draft", {{"document_type", "memo"}, {"instruction", "x"}, {"title", "T"}}},
        {"/api/v1/presentations/draft", {{"text", "x"}, {"title", "Deck"}}},
        {"/api/v1/presentations/draft", {{"text", "x"}}},
        {"/api/v1/tasks/extract", {{"text", "x"}}},
        {"/api/v1/sheets/formula", {{"description", "x"}}},
        {"/api/v1/sheets/narrative", {{"text", "x"}}},
        {"/api/v1/apps/translate/execute", {{"inputs", QJsonObject{{"text", "x"}}}}},
        {"/api/v1/assistants/run", {{"tool", "email_tone"}, {"text", "x"}, {"style", "concise"}}},
        {"/api/v1/personal-apps/preview?user_id=local",
         {{"tool", QJsonObject{{"name", "n"}, {"system_instruction", "s"}}}, {"text", "x"}}}};
    // Nine calls in two rounds make 18 failures in one process. The second round would show damage
    // that the first left behind without stopping the service.
    for (int round = 0; round < 2; ++round) {
        for (const auto &[path, body] : calls) {
            const HttpResult result = m_http.post(m_backend.url(path), body);
            QCOMPARE(result.status, 502);
            QCOMPARE(result.errorCode(), QStringLiteral("llm_error"));
        }
    }
    // The failing reply would otherwise stay in force. The 200 that follows shows that the same
    // process can still generate text after the failures, which the health check alone would not
    // prove.
    m_llm.answerText(QStringLiteral("fine"));
    QCOMPARE(m_http.post(m_backend.url(QStringLiteral("/api/v1/tasks/extract")), {{"text", "x"}}).status, 200);
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/health"))).status, 200);
}

void BackendFilesTests::uploadsSurviveARestart()
{
    m_backend.stop();
    QVERIFY(m_backend.start());
    // The URL is built after start(), so it belongs to the new process. The expected text is what
    // initTestCase uploaded, and it can only come from what was kept on disk.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/files/" + m_readerId)).body, QByteArray("Terms apply."));
}

QTEST_GUILESS_MAIN(BackendFilesTests)
#include "backend_files_tests.moc"
