// The office tools on stored files against the real executable: the reading tools send
// the file's text to the model, workbook findings are computed without one, and hostile
// uploads are refused with nothing stored.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QProcess>
#include <QtTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a wrong fixture
// name shows up later, as an upload or a comparison that fails.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user message of the last request the fake model received.
QString lastPrompt(const FakeLlmServer &llm)
{
    // At least one request must have been recorded, because last() may not be called on an empty
    // list. The last entry of the messages array is taken, so instructions sent ahead of it do not
    // count as part of the prompt.
    const QJsonArray messages = llm.requests.last().value("messages").toArray();
    return messages.last().toObject().value("content").toString();
}

} // namespace

// One backend process and one fake model serve the tests, apart from workbookFindingsNeedNoModel,
// which starts its own backend. Qt Test runs the slots in the order they are declared, with
// initTestCase first and cleanupTestCase last. Files stored by one test are still there in the
// next, so counts of files and model requests are compared as differences, not as absolute
// numbers. A text given to answerText is expected to serve the requests that follow until another
// one replaces it.
class BackendDocumentsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readingToolsAnswerFromTheFile();
    void comparingTwoVersions();
    void longDocumentsAreReadInPieces();
    // Qt Test pairs the two slots by the _data suffix: this one fills a table, and the slot of the
    // same name without the suffix then runs once per row.
    void hostileUploadsAreRefusedAndNotStored_data();
    void hostileUploadsAreRefusedAndNotStored();
    void workbookFindingsNeedNoModel();
    void narrativesPutComputedFindingsIntoWords();
    void renderedFilesAreServedWithSafeNames();
    void exportsOpenInIndependentReaders();
    void workbookReportsAndCopies();
    void meetingsExportTheirTranscriptAndOutputs();
    void noEndpointAnswers501();
    void officeToolsWriteWhatTheUserSees();

private:
    QString upload(const QString &kind, const QString &name, const QByteArray &data);
    QJsonValue readBack(const QString &kind, const QByteArray &data, const QString &extension);
    QString pdfText(const QByteArray &data);
    QString rulesOf(const QByteArray &data, const QString &extension);
    // Looks at the disk instead of asking the backend, so a file that was left behind without
    // being announced still counts. QDir::Files leaves out subdirectories.
    qsizetype storedFiles() const { return QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size(); }

    // Holds the generated fixtures and the scratch files of the read-back helpers. Members are
    // destroyed in reverse order, so the directory and the fake model outlive the backend process
    // object.
    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
    // The fixture bytes are read once and serve both as the upload and as the expected download,
    // so tests must not modify them.
    QByteArray m_docx;
    QByteArray m_xlsx;
};

// The kind is a part of the route: "reader" posts to /api/v1/reader/import. A refused upload is
// logged and, as its answer has no id, comes back as an empty string, which is what callers test
// for.
QString BackendDocumentsTests::upload(const QString &kind, const QString &name, const QByteArray &data)
{
    const HttpResult result = m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data);
    if (result.status != 201)
        qWarning() << result.status << result.body;
    return result.object().value("id").toString();
}

// Lets a Python script parse the exported bytes, so the backend's writers are not checked by their
// own code. If the script prints no valid JSON, the result is an empty object, and toArray() on
// that is an empty array, so the comparison in the calling test fails there.
QJsonValue BackendDocumentsTests::readBack(const QString &kind, const QByteArray &data, const QString &extension)
{
    // The name is the same for each call with one extension, and WriteOnly truncates the previous
    // content. The calls run one after another, so they do not disturb each other.
    const QString path = m_dir.filePath("read-back." + extension);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    // QFile buffers its writes, so the file has to be closed before another process reads it.
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_READ_BACK_SCRIPT), kind, path});
    python.waitForFinished(60000);
    const QJsonDocument json = QJsonDocument::fromJson(python.readAllStandardOutput());
    return json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
}

// The two dashes make pdftotext read the PDF from standard input and write the text to standard
// output, so no scratch file is needed. The -layout option keeps text that stands side by side on
// the page on one line.
QString BackendDocumentsTests::pdfText(const QByteArray &data)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-"), QStringLiteral("-")});
    tool.waitForStarted();
    tool.write(data);
    // Closing the channel marks the end of the input. Without it the tool would go on waiting for
    // more data and waitForFinished would run into its time limit.
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The structural rules Office checks (fixtures/documents/ooxml_rules.py): "" when all hold.
QString BackendDocumentsTests::rulesOf(const QByteArray &data, const QString &extension)
{
    const QString path = m_dir.filePath("rules." + extension);
    QFile file(path);
    // An empty result means that the rules hold, so a failed write has to return some text or it
    // would pass for success.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QStringLiteral("cannot write ") + path;
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_OOXML_RULES_SCRIPT), path});
    python.waitForFinished(60000);
    // Standard error is joined to the output so that a script that dies with a traceback gives a
    // non-empty result and is not taken for a clean file.
    return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
}

// The order matters: the fixtures are made first, then the model listens, and its address goes
// into the backend's environment before the start, because a process receives its environment when
// it is launched. If a check fails here, Qt Test does not run the test functions.
void BackendDocumentsTests::initTestCase()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_FIXTURE_SCRIPT), m_dir.path()});
    QVERIFY(python.waitForFinished(60000));
    // waitForFinished also returns true for a script that ended with an error, so the exit code is
    // checked separately and the script's own message is shown.
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    m_docx = readFile(m_dir.path() + "/contract.docx");
    m_xlsx = readFile(m_dir.path() + "/sales.xlsx");

    QVERIFY(m_llm.listen());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
    m_backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("m"));
    QVERIFY2(m_backend.start(), qPrintable(m_backend.output()));
}

void BackendDocumentsTests::cleanupTestCase()
{
    m_backend.stop();
}

// Sends one stored Word file through four reading actions and checks both ends: what the model was
// sent and what the user gets back. The file is downloaded at the end, after the actions have run
// on it.
void BackendDocumentsTests::readingToolsAnswerFromTheFile()
{
    const QString id = upload(QStringLiteral("reader"), QStringLiteral("contract.docx"), m_docx);
    QVERIFY(!id.isEmpty());
    struct Case {
        QString action;
        QJsonObject body;
    };
    const QList<Case> cases = {{"summarise", {{"file_id", id}}},
                               {"ask", {{"file_id", id}, {"question", "When is payment due?"}}},
                               {"extract", {{"file_id", id}}},
                               {"review", {{"file_id", id}}}};
    for (const Case &c : cases) {
        // The action's name is part of the answer, so a reply left over from the previous round
        // would not match.
        m_llm.answerText(QStringLiteral("Answer for ") + c.action);
        const HttpResult result = m_http.post(m_backend.url("/api/v1/reader/" + c.action), c.body);
        QVERIFY2(result.status == 200, result.body.constData());
        QCOMPARE(result.object().value("preview_text").toString(), QStringLiteral("Answer for ") + c.action);
        const QString prompt = lastPrompt(m_llm);
        // Paragraphs, list structure and table cells reach the model in order.
        for (const char *line : {"The supplier delivers every Monday.", "- Pallets are counted on arrival",
                                 "1. Sign the order", "| Bolts | 400 | 0.10 |"})
            QVERIFY2(prompt.contains(QString::fromUtf8(line)), qPrintable(c.action + ": " + prompt));
        if (c.action == QLatin1String("ask"))
            QVERIFY(prompt.contains(QStringLiteral("When is payment due?")));
    }
    const HttpResult download = m_http.get(m_backend.url("/api/v1/files/" + id));
    QCOMPARE(download.body, m_docx); // the upload is never changed
}

// The price differs between the two texts, while "Term" and "Shared" have merely changed places.
// The expected prompt has a blank line straight after "Price: 10", which shows that the moved
// "Term" line is not reported as removed.
void BackendDocumentsTests::comparingTwoVersions()
{
    const QString before =
        upload(QStringLiteral("reader"), QStringLiteral("v1.txt"), "Price: 10\nTerm: 1 year\nShared\n");
    const QString after =
        upload(QStringLiteral("reader"), QStringLiteral("v2.txt"), "Price: 12\nShared\nTerm: 1 year\n");
    m_llm.answerText(QStringLiteral("The price rose from 10 to 12."));
    const HttpResult result =
        m_http.post(m_backend.url("/api/v1/reader/compare"), {{"left_id", before}, {"right_id", after}});
    QCOMPARE(result.status, 200);
    QCOMPARE(result.object().value("preview_text").toString(), QStringLiteral("The price rose from 10 to 12."));
    const QString prompt = lastPrompt(m_llm);
    QVERIFY2(prompt.contains(QStringLiteral("Removed from v1.txt:\nPrice: 10\n\nAdded in v2.txt:\nPrice: 12")),
             qPrintable(prompt));

    // Comparing a file with itself has to give a fixed sentence. The unchanged request count
    // proves that the sentence did not come from the model.
    const qsizetype calls = m_llm.requests.size();
    const HttpResult same =
        m_http.post(m_backend.url("/api/v1/reader/compare"), {{"left_id", before}, {"right_id", before}});
    QCOMPARE(same.object().value("preview_text").toString(), QStringLiteral("The two versions hold the same text."));
    QCOMPARE(m_llm.requests.size(), calls);
}

// Follows one text through three sizes of work: pieces that are read and joined, a text too long
// to be read whole, and the same reading as a background job. The number of model requests shows
// how the text was divided.
void BackendDocumentsTests::longDocumentsAreReadInPieces()
{
    QByteArray text;
    // A paragraph takes 46 bytes plus the digits of its number, so the loop stops after 819
    // paragraphs with 40021 bytes.
    for (int i = 0; text.size() < 40000; ++i)
        text += "Paragraph " + QByteArray::number(i) + " says something about the project.\n\n";
    const QString medium = upload(QStringLiteral("reader"), QStringLiteral("medium.txt"), text);
    m_llm.answerText(QStringLiteral("Summary."));
    // The count is taken after the upload and just before the request, so the difference covers
    // this one summary.
    qsizetype calls = m_llm.requests.size();
    QString preview = m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", medium}})
                          .object()
                          .value("preview_text")
                          .toString();
    QCOMPARE(m_llm.requests.size() - calls, 5); // four pieces and the answer that joins them
    QVERIFY2(preview.startsWith(QStringLiteral("Summary.")) && preview.contains(QStringLiteral("read in 4 parts")),
             qPrintable(preview));

    // Doubling takes the text from 40021 to 80042, 160084 and then 320168 bytes, where the loop
    // ends.
    while (text.size() < 200000)
        text += text;
    const QString huge = upload(QStringLiteral("reader"), QStringLiteral("huge.txt"), text);
    calls = m_llm.requests.size();
    preview = m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", huge}})
                  .object()
                  .value("preview_text")
                  .toString();
    // The text is eight times as long as the medium one, which was read in four pieces, yet the
    // requests rise from five to nine and not to 33. With one request for joining, that is eight
    // pieces, and the note checked next tells the user that text was left out.
    QCOMPARE(m_llm.requests.size() - calls, 9);
    QVERIFY2(preview.contains(QStringLiteral("the document was shortened")), qPrintable(preview));

    // As a job: the request answers at once, and the job tells its progress, then the answer,
    // to its owner only.
    const HttpResult started =
        m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", medium}, {"as_job", true}});
    QCOMPARE(started.status, 202);
    const QString job = started.object().value("job_id").toString();
    QVERIFY(!job.isEmpty());
    // Another user gets 404, the same answer as for something that does not exist, so the reply
    // does not confirm the job.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/reader/jobs/" + job + "?user_id=bob")).status, 404);
    QJsonObject state;
    QElapsedTimer waited;
    waited.start();
    // Polls until the status is no longer "running" or a minute has passed. QTest::qWait goes on
    // processing events while it waits, which a plain sleep would not do.
    do {
        QTest::qWait(50);
        state = m_http.get(m_backend.url("/api/v1/reader/jobs/" + job)).object();
        // Holds at each poll, also before the total is known, since a missing number reads as 0
        // and 0 <= 0.
        QVERIFY(state.value("done").toInt() <= state.value("total").toInt());
    } while (state.value("status").toString() == QLatin1String("running") && waited.elapsed() < 60000);
    QCOMPARE(state.value("status").toString(), QStringLiteral("done"));
    // The same five steps as in the direct request above: four pieces and the joining answer.
    QCOMPARE(state.value("total").toInt(), 5);
    QCOMPARE(state.value("done").toInt(), 5);
    QVERIFY(state.value("preview_text").toString().startsWith(QStringLiteral("Summary.")));
    // A failed reading reports its own error.
    const QString empty = upload(QStringLiteral("reader"), QStringLiteral("blank.txt"), "   \n\n ");
    // A file of blanks is accepted at upload. The lack of text is reported when the file is read,
    // which is why the job is needed to see the error.
    QVERIFY(!empty.isEmpty());
    {
        const QString failing = m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", empty}, {"as_job", true}})
                                    .object()
                                    .value("job_id")
                                    .toString();
        HttpResult failed;
        waited.restart();
        // A job that failed answers its own poll with the error status, so here the loop runs
        // until the status is no longer 200, instead of looking at a status field.
        do {
            QTest::qWait(20);
            failed = m_http.get(m_backend.url("/api/v1/reader/jobs/" + failing));
        } while (failed.status == 200 && waited.elapsed() < 30000);
        QCOMPARE(failed.status, 422);
        QCOMPARE(failed.errorCode(), QStringLiteral("no_text"));
    }
}

// The rows separate two refusals. Content that does not fit the file's extension is 415
// unsupported_file; content of the right kind that cannot be read is 422 unreadable_file. The
// column names must match the QFETCH names in the test.
void BackendDocumentsTests::hostileUploadsAreRefusedAndNotStored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QByteArray bomb;
    {
        // One entry of 64 MiB of blanks, packed to a few kilobytes.
        QProcess python;
        // The archive is built in memory and written through sys.stdout.buffer, because the text
        // layer of standard output does not take bytes.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c",
                      "import io,sys,zipfile\nb=io.BytesIO()\nz=zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED)\n"
                      "z.writestr('[Content_Types].xml','<Types/>')\nz.writestr('word/document.xml',' '*(64<<20))\n"
                      "z.close()\nsys.stdout.buffer.write(b.getvalue())"});
        python.waitForFinished(60000);
        bomb = python.readAllStandardOutput();
    }
    QTest::newRow("zip bomb") << "reader"
                              << "bomb.docx" << bomb << 422 << "unreadable_file";
    // A zip archive keeps its directory at the end. The first half therefore still begins like a
    // Word file but can no longer be opened as an archive.
    QTest::newRow("truncated word file") << "reader"
                                         << "cut.docx" << m_docx.left(m_docx.size() / 2) << 422 << "unreadable_file";
    // The bytes are a sound Word file, so the refusal must come from comparing the content with
    // the extension.
    QTest::newRow("word file named pdf") << "reader"
                                         << "contract.pdf" << m_docx << 415 << "unsupported_file";
    QTest::newRow("workbook named csv") << "sheets"
                                        << "sales.csv" << m_xlsx << 415 << "unsupported_file";
    QTest::newRow("text named xlsx") << "sheets"
                                     << "sales.xlsx" << QByteArray("a,b\n1,2\n") << 415 << "unsupported_file";
    // The header is that of a PDF, so the type check passes and the error has to come from the
    // parser, which meets the end of the data inside the first object.
    QTest::newRow("damaged pdf") << "reader"
                                 << "a.pdf" << QByteArray("%PDF-1.4\n1 0 obj <<") << 422 << "unreadable_file";
}

void BackendDocumentsTests::hostileUploadsAreRefusedAndNotStored()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(QString, code);
    // Earlier tests and rows have their own files in the store, so the count is taken anew for
    // each row.
    const qsizetype before = storedFiles();
    const HttpResult result = m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data);
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    QVERIFY(!result.object().value("error").toObject().value("message").toString().isEmpty());
    QCOMPARE(storedFiles(), before);
    // The backend runs in a process of its own; this answer shows that the hostile file did not
    // bring it down.
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/health"))).status, 200);
}

// Starts a second backend without the two model settings made in initTestCase, so an answer here
// cannot come from the fake model. The numbers have to be computed from the workbook.
void BackendDocumentsTests::workbookFindingsNeedNoModel()
{
    BackendProcess plain;
    QVERIFY(plain.start());
    const HttpResult stored = m_http.upload(plain.url("/api/v1/sheets/import"), "sales.xlsx", m_xlsx);
    QCOMPARE(stored.status, 201);
    const QString id = stored.object().value("id").toString();
    const HttpResult inspected = m_http.post(plain.url("/api/v1/sheets/inspect"), {{"file_id", id}});
    QCOMPARE(inspected.status, 200);
    const QString inspection = inspected.object().value("preview_text").toString();
    for (const char *part :
         {"Sheet \"Sales\": 8 data rows, 3 columns", "Amount (column C): number, 7 filled, 1 blank", "Sheet \"Notes\""})
        QVERIFY2(inspection.contains(QString::fromUtf8(part)), qPrintable(inspection));
    const QString analysed =
        m_http.post(plain.url("/api/v1/sheets/analyse"), {{"file_id", id}}).object().value("preview_text").toString();
    // The seven filled amounts add up to 1610, and 1610 / 7 = 230. The median of 102 lies far
    // below the mean because of the single 1000, which is reported with its row. Rows are numbered
    // as in the sheet, with the header as row 1.
    for (const char *part : {"total 1610", "mean 230", "median 102", "row 8: 1000"})
        QVERIFY2(analysed.contains(QString::fromUtf8(part)), qPrintable(analysed));

    // A CSV with a semicolon and decimal commas.
    const QString csv = m_http.upload(plain.url("/api/v1/sheets/import"), "costs.csv", "Item;Cost\nA;1,5\nB;2,5\n")
                            .object()
                            .value("id")
                            .toString();
    // 1,5 + 2,5 = 4 comes out only when the semicolon separates the cells and the comma is read as
    // the decimal sign.
    QVERIFY(m_http.post(plain.url("/api/v1/sheets/analyse"), {{"file_id", csv}})
                .object()
                .value("preview_text")
                .toString()
                .contains(QStringLiteral("Cost: total 4")));
}

void BackendDocumentsTests::narrativesPutComputedFindingsIntoWords()
{
    const QString id = upload(QStringLiteral("sheets"), QStringLiteral("sales.xlsx"), m_xlsx);
    m_llm.answerText(QStringLiteral("Sales totalled 1,610."));
    const HttpResult result = m_http.post(m_backend.url("/api/v1/sheets/narrative"), {{"file_id", id}});
    QCOMPARE(result.status, 200);
    QCOMPARE(result.object().value("preview_text").toString(), QStringLiteral("Sales totalled 1,610."));
    // The model is asked to phrase a total that has already been computed: the number must be in
    // the prompt, not merely in the answer.
    QVERIFY(lastPrompt(m_llm).contains(QStringLiteral("total 1610")));

    m_llm.answerText(QStringLiteral("=SUM(Sales!C2:C9)"));
    m_http.post(m_backend.url("/api/v1/sheets/formula"), {{"file_id", id}, {"description", "sum of Amount"}});
    // The description names the header "Amount", so the prompt has to tell the model which column
    // letter belongs to it. The check is on the prompt; the formula returned is the canned one.
    QVERIFY2(lastPrompt(m_llm).contains(QStringLiteral("Sales!C \"Amount\"")), qPrintable(lastPrompt(m_llm)));
}

// The title holds a slash, quotes and a line break followed by a header line. It must still become
// a plain file name in the download header.
void BackendDocumentsTests::renderedFilesAreServedWithSafeNames()
{
    const HttpResult rendered = m_http.post(m_backend.url("/api/v1/documents/render"),
                                            {{"document_type", "memo"},
                                             {"title", "Q3 / Q4: \"plan\"\r\nX-Evil: 1"},
                                             {"preview_text", "Intro.\n\n- one\n- two\n\n| A | B |\n| 1 | 2 |"},
                                             {"format", "docx"}});
    QCOMPARE(rendered.status, 201);
    const QJsonObject info = rendered.object();
    QVERIFY(info.value("filename").toString().endsWith(".docx"));
    QCOMPARE(info.value("format").toString(), QStringLiteral("docx"));
    const HttpResult file = m_http.get(m_backend.url("/api/v1/documents/" + info.value("id").toString() + "/file"));
    QCOMPARE(file.status, 200);
    QCOMPARE(file.body.size(), info.value("size").toInteger());
    const QByteArray disposition = file.headers.value("content-disposition");
    // The two quotes allowed are the ones around the file name. A quote from the title would end
    // the name early, and a line break would let the rest of the title become a header of its own.
    QVERIFY2(disposition.startsWith("attachment; filename=\"") && !disposition.contains('\r')
                 && !disposition.contains('/') && disposition.count('"') == 2 && !file.headers.contains("x-evil"),
             disposition.constData());
    QVERIFY(file.headers.value("content-type").contains("wordprocessingml"));
    const QJsonObject doc = readBack("docx", file.body, "docx").toObject();
    // The table in the preview text has no |---| line under its first row and must still arrive as
    // a real table of two rows and two columns.
    QCOMPARE(doc.value("tables").toArray().first().toArray(), (QJsonArray{QJsonArray{"A", "B"}, QJsonArray{"1", "2"}}));
    // A document is not reachable as a presentation, nor by another user.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/presentations/" + info.value("id").toString() + "/file")).status, 404);
    QCOMPARE(m_http.get(m_backend.url("/api/v1/documents/" + info.value("id").toString() + "/file?user_id=bob")).status,
             404);

    // The Cyrillic name can be extracted again only if the PDF carries a font and a character
    // mapping for it. "Page 1 of 1" is not in the preview text, so the renderer adds it.
    const HttpResult pdf = m_http.post(
        m_backend.url("/api/v1/documents/render"),
        {{"document_type", "letter"}, {"title", "Letter"}, {"preview_text", "Dear Олег,\nthanks."}, {"format", "pdf"}});
    const QString text =
        pdfText(m_http.get(m_backend.url("/api/v1/documents/" + pdf.object().value("id").toString() + "/file")).body);
    QVERIFY2(text.contains(QStringLiteral("Dear Олег,")) && text.contains(QStringLiteral("Page 1 of 1")),
             qPrintable(text));
}

void BackendDocumentsTests::exportsOpenInIndependentReaders()
{
    // The assistant's result as CSV: the table's cells, with formulas neutralised.
    const HttpResult exported = m_http.post(m_backend.url("/api/v1/assistants/export"),
                                            {{"tool", "meeting_actions"},
                                             {"text", "notes"},
                                             {"format", "csv"},
                                             {"content", "| Owner | Action |\n|---|---|\n| Ana | =cmd() |"}});
    QCOMPARE(exported.status, 201);
    const QByteArray csv =
        m_http.get(m_backend.url("/api/v1/documents/" + exported.object().value("id").toString() + "/file")).body;
    // The |---| line is not a row of data and must be gone. The apostrophe before =cmd() makes a
    // spreadsheet show the cell as text instead of running it as a formula.
    QCOMPARE(readBack("csv", csv, "csv").toArray(),
             (QJsonArray{QJsonArray{"Owner", "Action"}, QJsonArray{"Ana", "'=cmd()"}}));

    // A deck in a theme: the title slide and one per section.
    const HttpResult deck =
        m_http.post(m_backend.url("/api/v1/presentations/render"),
                    {{"title", "Kick-off"}, {"outline_text", "# Why\n- budget\n# Plan\n- March"}, {"theme", "forest"}});
    QCOMPARE(deck.status, 201);
    // Two sections, "Why" and "Plan", plus the title slide make three.
    QCOMPARE(deck.object().value("slide_count").toInt(), 3);
    const HttpResult pptx =
        m_http.get(m_backend.url("/api/v1/presentations/" + deck.object().value("id").toString() + "/file"));
    // PK is the signature at the start of a zip archive, the container of a pptx file.
    QVERIFY(pptx.body.startsWith("PK"));
    // The 33 characters are 22 up to and including the opening quote and 11 for "Kick-off.pp", so
    // the comparison stops inside the extension.
    QCOMPARE(pptx.headers.value("content-disposition").left(33), QByteArray("attachment; filename=\"Kick-off.pp"));

    // The task register: tasks from the model, one per row.
    m_llm.answerText(QStringLiteral("- [ ] Call Ana (Ben, Friday)\n- [ ] Book the room (Friday)"));
    const HttpResult tasks = m_http.post(m_backend.url("/api/v1/tasks/export"),
                                         {{"text", "Ben calls Ana by Friday."}, {"kind", "register"}});
    QCOMPARE(tasks.status, 200);
    const QByteArray register_ =
        m_http.get(m_backend.url("/api/v1/files/" + tasks.object().value("id").toString())).body;
    QCOMPARE(readBack("csv", register_, "csv").toArray(),
             (QJsonArray{QJsonArray{"Task", "Owner", "Due", "Status"}, QJsonArray{"Call Ana", "Ben", "Friday", "Open"},
                         QJsonArray{"Book the room", "", "Friday", "Open"}}));
    const HttpResult checklist =
        m_http.post(m_backend.url("/api/v1/tasks/export"), {{"text", "Ben calls Ana."}, {"kind", "checklist"}});
    const QJsonObject doc =
        readBack("docx", m_http.get(m_backend.url("/api/v1/files/" + checklist.object().value("id").toString())).body,
                 "docx")
            .toObject();
    QVERIFY2(QJsonDocument(doc).toJson().contains("Call Ana (Ben, Friday)"), QJsonDocument(doc).toJson().constData());
    const HttpResult reminder =
        m_http.post(m_backend.url("/api/v1/tasks/export"), {{"text", "Ben calls Ana."}, {"kind", "reminder"}});
    // The reminder words the task anew: "(Ben, Friday)" in the model's list becomes "(Ben, by
    // Friday)" in the file.
    QVERIFY(m_http.get(m_backend.url("/api/v1/files/" + reminder.object().value("id").toString()))
                .body.contains("- Call Ana (Ben, by Friday)"));
}

// Runs the findings of one workbook through the PDF report, the CSV report and a flagged copy. The
// figures are those of workbookFindingsNeedNoModel, so a change to the fixture affects both tests.
void BackendDocumentsTests::workbookReportsAndCopies()
{
    const QString id = upload(QStringLiteral("sheets"), QStringLiteral("sales.xlsx"), m_xlsx);
    const HttpResult report = m_http.post(m_backend.url("/api/v1/sheets/report"), {{"file_id", id}, {"format", "pdf"}});
    QCOMPARE(report.status, 200);
    QVERIFY(report.object().value("filename").toString().endsWith(".pdf"));
    const QByteArray reportPdf =
        m_http.get(m_backend.url("/api/v1/files/" + report.object().value("file_id").toString())).body;
    const QString text = pdfText(reportPdf);
    // The chart is a picture in the PDF.
    const QString pdfPath = m_dir.filePath("report.pdf");
    // pdfimages is given a path here, so the PDF is written out and closed first.
    QFile pdfFile(pdfPath);
    QVERIFY(pdfFile.open(QIODevice::WriteOnly) && pdfFile.write(reportPdf) == reportPdf.size());
    pdfFile.close();
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdfPath});
    images.waitForFinished(30000);
    // The list has one line per picture, with its type in a column of its own. The blanks around
    // the word match that column.
    QVERIFY(images.readAllStandardOutput().contains(" image "));
    for (const char *part : {"Sheet \"Sales\"", "Amount", "1610", "Amount, row 8: 1000"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(QString::fromUtf8(part) + "\n" + text));

    const HttpResult csvReport =
        m_http.post(m_backend.url("/api/v1/sheets/report"), {{"file_id", id}, {"format", "csv"}});
    const QJsonArray rows =
        readBack("csv", m_http.get(m_backend.url("/api/v1/files/" + csvReport.object().value("id").toString())).body,
                 "csv")
            .toArray();
    // The figures are text because they come from a CSV file. 7 and 1 are the filled and blank
    // cells, 230 the mean, 102 the median and 1610 the total; 339.5728 fits a standard deviation
    // that divides by 7 - 1 = 6.
    QVERIFY(rows.contains(
        QJsonArray{"Sales", "Amount", "number", "7", "1", "95", "1000", "230", "102", "339.5728", "1610", "1"}));

    const HttpResult copy = m_http.post(m_backend.url("/api/v1/sheets/apply"), {{"file_id", id}, {"approve", true}});
    QCOMPARE(copy.status, 200);
    QVERIFY(copy.object().value("filename").toString().endsWith(".xlsx"));
    const QJsonObject book =
        readBack("xlsx", m_http.get(m_backend.url("/api/v1/files/" + copy.object().value("id").toString())).body,
                 "xlsx")
            .toObject();
    // QJsonObject returns its keys sorted, so this checks which sheets exist, not their order in
    // the workbook.
    QCOMPARE(book.keys(), (QStringList{"Findings", "Notes", "Sales"}));
    const QJsonObject sales = book.value("Sales").toObject();
    // Row 8 is the one with the amount of 1000, and no other row of the sheet may be coloured.
    QCOMPARE(sales.value("filled_rows").toArray(), QJsonArray{8});
    const QJsonArray salesRows = sales.value("rows").toArray();
    // The explanation goes into a column added after the existing ones, so formulas and references
    // to the old columns keep their place.
    QCOMPARE(salesRows[0].toArray().last().toString(), QStringLiteral("Flag"));
    // Index 7 counted from 0 is sheet row 8. The amount must still read as a number after the copy
    // has been written.
    QCOMPARE(salesRows[7].toArray()[2].toDouble(), 1000.0);
    QVERIFY(salesRows[7].toArray().last().toString().startsWith(QStringLiteral("Amount 1000 is outside")));
    // A workbook stores a date as a number with a date format. Reading it back as a date shows
    // that the copy kept the format.
    QCOMPARE(salesRows[1].toArray()[1].toString(), QStringLiteral("2025-01-01T00:00:00"));
    // The upload itself is unchanged.
    QCOMPARE(m_http.get(m_backend.url("/api/v1/files/" + id)).body, m_xlsx);
}

// Exports a meeting before and after its notes exist. The transcript can be exported straight
// away, while the notes are 404 until the generate call has stored them.
void BackendDocumentsTests::meetingsExportTheirTranscriptAndOutputs()
{
    const QString meeting =
        m_http.post(m_backend.url("/api/v1/meetings?user_id=local"), {{"title", "Weekly sync"}, {"agenda", "Budget"}})
            .object()
            .value("id")
            .toString();
    QVERIFY(!meeting.isEmpty());
    const HttpResult transcript = m_http.post(m_backend.url("/api/v1/meetings/" + meeting + "/export?user_id=local"),
                                              {{"kind", "transcript"}, {"format", "docx"}});
    QCOMPARE(transcript.status, 201);
    QVERIFY(transcript.object().value("filename").toString().startsWith(QStringLiteral("Weekly sync")));
    const QJsonObject doc =
        readBack(
            "docx",
            m_http.get(m_backend.url("/api/v1/documents/" + transcript.object().value("id").toString() + "/file")).body,
            "docx")
            .toObject();
    QCOMPARE(doc.value("title").toString(), QStringLiteral("Weekly sync"));

    const HttpResult missing = m_http.post(m_backend.url("/api/v1/meetings/" + meeting + "/export?user_id=local"),
                                           {{"kind", "meeting_notes"}, {"format", "pdf"}});
    QCOMPARE(missing.status, 404);
    m_llm.answerText(QStringLiteral("## Decisions\n- Budget approved\n## Actions\n1. Ana sends the plan"));
    QCOMPARE(m_http
                 .post(m_backend.url("/api/v1/meetings/" + meeting + "/generate?user_id=local"),
                       {{"app_id", "meeting_notes"}})
                 .status,
             201);
    const HttpResult minutes = m_http.post(m_backend.url("/api/v1/meetings/" + meeting + "/export?user_id=local"),
                                           {{"kind", "meeting_notes"}, {"format", "pdf"}});
    QCOMPARE(minutes.status, 201);
    const QString text = pdfText(
        m_http.get(m_backend.url("/api/v1/documents/" + minutes.object().value("id").toString() + "/file")).body);
    // The heading, bullet and numbered lines of the model's Markdown must come out as laid-out
    // text, with the number of the numbered item kept.
    QVERIFY2(text.contains(QStringLiteral("Budget approved")) && text.contains(QStringLiteral("1. Ana sends the plan")),
             qPrintable(text));
    // The meeting exists, but another user gets the same 404 as for an unknown one.
    QCOMPARE(m_http
                 .post(m_backend.url("/api/v1/meetings/" + meeting + "/export?user_id=bob"),
                       {{"kind", "transcript"}, {"format", "pdf"}})
                 .status,
             404);
}

// Calls the listed endpoints with a minimal valid body and asks for a 2xx status, which is
// stricter than the name says. It then downloads the files that were made and checks their
// structure.
void BackendDocumentsTests::noEndpointAnswers501()
{
    // One task line serves as the model's answer for the whole list, as it is plain text for the
    // reading tools and a valid entry for the task tools.
    m_llm.answerText(QStringLiteral("- [ ] Check (Ana, Monday)"));
    const QString doc = upload(QStringLiteral("reader"), QStringLiteral("a.txt"), "Some text.");
    const QString sheet = upload(QStringLiteral("sheets"), QStringLiteral("b.csv"), "x,y\n1,2\n3,4\n");
    const QString meeting =
        m_http.post(m_backend.url("/api/v1/meetings?user_id=local"), {{"title", "M"}}).object().value("id").toString();
    // The list is built before the first call, including the upload in its last entry, so the
    // stored ids are ready when the loop starts.
    const QList<QPair<QString, QJsonObject>> calls{
        {"/api/v1/assistants/export",
         {{"tool", "meeting_notes"}, {"text", "x"}, {"format", "pdf"}, {"content", "Minutes"}}},
        {"/api/v1/assistants/export",
         {{"tool", "meeting_actions"}, {"text", "x"}, {"format", "docx"}, {"content", "Call Ana | Ben | Friday"}}},
        {"/api/v1/documents/render",
         {{"document_type", "memo"}, {"title", "T"}, {"preview_text", "# A\n- [b](https://example.com)\n| x | y |"},
          {"format", "docx"}}},
        {"/api/v1/documents/render",
         {{"document_type", "memo"}, {"title", "T"}, {"preview_text", "Body"}, {"format", "docx"}}},
        {"/api/v1/reader/summarise", {{"file_id", doc}}},
        {"/api/v1/reader/extract", {{"file_id", doc}}},
        {"/api/v1/reader/review", {{"file_id", doc}}},
        {"/api/v1/reader/ask", {{"file_id", doc}, {"question", "What?"}}},
        {"/api/v1/reader/compare", {{"left_id", doc}, {"right_id", doc}}},
        {"/api/v1/sheets/inspect", {{"file_id", sheet}}},
        {"/api/v1/sheets/analyse", {{"file_id", sheet}}},
        {"/api/v1/sheets/formula", {{"file_id", sheet}, {"description", "sum of y"}}},
        {"/api/v1/sheets/narrative", {{"file_id", sheet}}},
        {"/api/v1/sheets/apply", {{"file_id", sheet}, {"approve", true}}},
        {"/api/v1/sheets/report", {{"file_id", sheet}, {"format", "csv"}}},
        {"/api/v1/tasks/extract", {{"text", "Ana checks on Monday"}}},
        {"/api/v1/tasks/export", {{"text", "Ana checks on Monday"}, {"kind", "checklist"}}},
        {"/api/v1/presentations/render", {{"title", "T"}, {"outline_text", "# A\n- b"}, {"theme", "midnight"}}},
        {"/api/v1/meetings/" + meeting + "/export?user_id=local", {{"kind", "transcript"}, {"format", "csv"}}},
        {"/api/v1/meetings/" + meeting + "/export?user_id=local", {{"kind", "transcript"}, {"format", "docx"}}},
        {"/api/v1/sheets/apply", {{"file_id", upload(QStringLiteral("sheets"), QStringLiteral("s.xlsx"), m_xlsx)},
                                  {"approve", true}}}};
    for (const auto &[path, body] : calls) {
        const HttpResult result = m_http.post(m_backend.url(path), body);
        QVERIFY2(result.status >= 200 && result.status < 300,
                 qPrintable(path + ": " + QString::number(result.status) + " " + result.body));
        const QString id = result.object().value("id").toString();
        // Answers that carry only text have no id and nothing to download.
        if (!id.isEmpty()) {
            // The route for downloading depends on the tool: decks have their own, sheets and
            // tasks use the common file store, and the rest, such as meeting exports and assistant
            // results, are documents.
            const QString download = path.contains("presentations")   ? "/api/v1/presentations/" + id + "/file"
                : (path.contains("sheets") || path.contains("tasks")) ? "/api/v1/files/" + id
                                                                      : "/api/v1/documents/" + id + "/file";
            const HttpResult file = m_http.get(m_backend.url(download));
            QCOMPARE(file.status, 200);
            // Every Office file the backend writes keeps the rules Office checks.
            const QString extension = result.object().value("filename").toString().section('.', -1);
            // The extension is the part after the last dot. PDF and CSV files are skipped because
            // the rules are about the zipped Office formats.
            if (QStringList{"docx", "pptx", "xlsx"}.contains(extension))
                QVERIFY2(rulesOf(file.body, extension).isEmpty(), qPrintable(path + ": " + rulesOf(file.body, extension)));
        }
    }
}

void BackendDocumentsTests::officeToolsWriteWhatTheUserSees()
{
    // "Save list" renders the list on screen, edited or not, without asking the model again.
    const qsizetype calls = m_llm.requests.size();
    const HttpResult saved = m_http.post(m_backend.url("/api/v1/tasks/export"),
                                         {{"text", "Ben calls Ana."},
                                          {"kind", "checklist"},
                                          {"task_list", "- [ ] Call Ana (Ben, Friday)\n- [ ] Send **the** notes"}});
    QCOMPARE(saved.status, 200);
    QCOMPARE(m_llm.requests.size(), calls);
    const QJsonObject doc =
        readBack("docx", m_http.get(m_backend.url("/api/v1/files/" + saved.object().value("id").toString())).body, "docx")
            .toObject();
    QStringList items;
    // A paragraph with a number above 0 belongs to a list, which leaves out the title and other
    // plain paragraphs. The ** marks around "the" must be gone from the text.
    for (const QJsonValue &p : doc.value("paragraphs").toArray())
        if (p.toObject().value("num").toInt() > 0)
            items << p.toObject().value("text").toString();
    // One box per line, drawn by the list's numbering; none typed into the text.
    QCOMPARE(items, (QStringList{"Call Ana (Ben, Friday)", "Send the notes"}));

    // A draft's open questions come back as questions, out of the text.
    m_llm.answerText(QStringLiteral("Title: Offer\nDear client,\nthe price is [TBD].\n\nQuestions: Which price?; "
                                    "Which start date?"));
    const QJsonObject draft =
        m_http.post(m_backend.url("/api/v1/documents/draft"), {{"document_type", "letter"}, {"instruction", "An offer"}})
            .object();
    // The "Questions:" line is split at the semicolon into two entries.
    QCOMPARE(draft.value("content").toObject().value("questions").toArray(),
             (QJsonArray{"Which price?", "Which start date?"}));
    QVERIFY(!draft.value("preview_text").toString().contains(QStringLiteral("Questions")));

    // A PDF beyond the page ceiling says so, in the file and in the answer.
    QString lines;
    // The loop ends at 532480 characters, which takes 49418 short lines. That passes 1000 pages as
    // long as a page holds fewer than about 49 of them, so a much denser layout would need a
    // longer text here.
    for (int i = 0; lines.size() < 520 * 1024; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    const HttpResult huge = m_http.post(m_backend.url("/api/v1/documents/render"),
                                        {{"document_type", "report"}, {"title", "Log"}, {"preview_text", lines}, {"format", "pdf"}});
    // A shortened file still counts as created. The user learns of the cut from the note, not from
    // an error.
    QCOMPARE(huge.status, 201);
    QVERIFY2(huge.object().value("note").toString().contains(QStringLiteral("stops after 1000 pages")),
             huge.body.constData());

    // An untitled deck takes its title once: from the outline's title line, else from a
    // first slide that holds only a title.
    struct Case {
        QString outline;
        QString title;
        int slides;
    };
    // In the first case the "Title:" line gives the title and both sections stay as slides. In the
    // second, "# Q3 review" has no bullets under it, so it becomes the title and is not counted,
    // which leaves one slide.
    for (const Case &c : {Case{"Title: Q3 review\n# Sales\n- up 5%\n# Costs\n- flat", "Q3 review", 2},
                          Case{"# Q3 review\n# Sales\n- up 5%", "Q3 review", 1}}) {
        m_llm.answerText(c.outline);
        const QJsonObject outline =
            m_http.post(m_backend.url("/api/v1/presentations/draft"), {{"text", "Q3 numbers"}, {"use_llm", true}})
                .object();
        QCOMPARE(outline.value("title").toString(), c.title);
        QCOMPARE(outline.value("slide_count").toInt(), c.slides);
        QVERIFY(!outline.value("outline_text").toString().contains(QStringLiteral("Title:")));
        const HttpResult deck = m_http.post(
            m_backend.url("/api/v1/presentations/render"),
            {{"title", c.title}, {"outline_text", outline.value("outline_text").toString()}, {"theme", "ocean"}});
        // Rendering puts the title slide in front, giving 3 and 2 slides. One more would mean that
        // the title had stayed in the outline as well.
        QCOMPARE(deck.object().value("slide_count").toInt(), c.slides + 1);
    }
}

QTEST_GUILESS_MAIN(BackendDocumentsTests)
#include "backend_documents_tests.moc"
