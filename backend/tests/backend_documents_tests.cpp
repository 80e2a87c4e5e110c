// The office tools on stored files against the real executable: the reading tools send
// the file's text to the model, workbook findings are computed without one, and hostile
// uploads are refused with nothing stored.
#include "backend_process.h"
#include "fake_llm_server.h"
#include "http_client.h"

#include <QProcess>
#include <QtTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user message of the last request the fake model received.
QString lastPrompt(const FakeLlmServer &llm)
{
    const QJsonArray messages = llm.requests.last().value("messages").toArray();
    return messages.last().toObject().value("content").toString();
}

} // namespace

class BackendDocumentsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readingToolsAnswerFromTheFile();
    void comparingTwoVersions();
    void longDocumentsAreReadInPieces();
    void hostileUploadsAreRefusedAndNotStored_data();
    void hostileUploadsAreRefusedAndNotStored();
    void workbookFindingsNeedNoModel();
    void narrativesPutComputedFindingsIntoWords();

private:
    QString upload(const QString &kind, const QString &name, const QByteArray &data);
    qsizetype storedFiles() const { return QDir(m_backend.dataDir() + "/files").entryList(QDir::Files).size(); }

    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    BackendProcess m_backend;
    HttpClient m_http;
    QByteArray m_docx;
    QByteArray m_xlsx;
};

QString BackendDocumentsTests::upload(const QString &kind, const QString &name, const QByteArray &data)
{
    const HttpResult result = m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data);
    if (result.status != 201)
        qWarning() << result.status << result.body;
    return result.object().value("id").toString();
}

void BackendDocumentsTests::initTestCase()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_FIXTURE_SCRIPT), m_dir.path()});
    QVERIFY(python.waitForFinished(60000));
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

    const qsizetype calls = m_llm.requests.size();
    const HttpResult same =
        m_http.post(m_backend.url("/api/v1/reader/compare"), {{"left_id", before}, {"right_id", before}});
    QCOMPARE(same.object().value("preview_text").toString(), QStringLiteral("The two versions hold the same text."));
    QCOMPARE(m_llm.requests.size(), calls);
}

void BackendDocumentsTests::longDocumentsAreReadInPieces()
{
    QByteArray text;
    for (int i = 0; text.size() < 40000; ++i)
        text += "Paragraph " + QByteArray::number(i) + " says something about the project.\n\n";
    const QString medium = upload(QStringLiteral("reader"), QStringLiteral("medium.txt"), text);
    m_llm.answerText(QStringLiteral("Summary."));
    qsizetype calls = m_llm.requests.size();
    QString preview = m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", medium}})
                          .object()
                          .value("preview_text")
                          .toString();
    QCOMPARE(m_llm.requests.size() - calls, 5); // four pieces and the answer that joins them
    QVERIFY2(preview.startsWith(QStringLiteral("Summary.")) && preview.contains(QStringLiteral("read in 4 parts")),
             qPrintable(preview));

    while (text.size() < 200000)
        text += text;
    const QString huge = upload(QStringLiteral("reader"), QStringLiteral("huge.txt"), text);
    calls = m_llm.requests.size();
    preview = m_http.post(m_backend.url("/api/v1/reader/summarise"), {{"file_id", huge}})
                  .object()
                  .value("preview_text")
                  .toString();
    QCOMPARE(m_llm.requests.size() - calls, 9);
    QVERIFY2(preview.contains(QStringLiteral("the document was shortened")), qPrintable(preview));
}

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
    QTest::newRow("truncated word file") << "reader"
                                         << "cut.docx" << m_docx.left(m_docx.size() / 2) << 422 << "unreadable_file";
    QTest::newRow("word file named pdf") << "reader"
                                         << "contract.pdf" << m_docx << 415 << "unsupported_file";
    QTest::newRow("workbook named csv") << "sheets"
                                        << "sales.csv" << m_xlsx << 415 << "unsupported_file";
    QTest::newRow("text named xlsx") << "sheets"
                                     << "sales.xlsx" << QByteArray("a,b\n1,2\n") << 415 << "unsupported_file";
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
    const qsizetype before = storedFiles();
    const HttpResult result = m_http.upload(m_backend.url("/api/v1/" + kind + "/import"), name, data);
    QCOMPARE(result.status, status);
    QCOMPARE(result.errorCode(), code);
    QVERIFY(!result.object().value("error").toObject().value("message").toString().isEmpty());
    QCOMPARE(storedFiles(), before);
    QCOMPARE(m_http.get(m_backend.url(QStringLiteral("/health"))).status, 200);
}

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
    for (const char *part : {"total 1610", "mean 230", "median 102", "row 8: 1000"})
        QVERIFY2(analysed.contains(QString::fromUtf8(part)), qPrintable(analysed));

    // A CSV with a semicolon and decimal commas.
    const QString csv = m_http.upload(plain.url("/api/v1/sheets/import"), "costs.csv", "Item;Cost\nA;1,5\nB;2,5\n")
                            .object()
                            .value("id")
                            .toString();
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
    QVERIFY(lastPrompt(m_llm).contains(QStringLiteral("total 1610")));

    m_llm.answerText(QStringLiteral("=SUM(Sales!C2:C9)"));
    m_http.post(m_backend.url("/api/v1/sheets/formula"), {{"file_id", id}, {"description", "sum of Amount"}});
    QVERIFY2(lastPrompt(m_llm).contains(QStringLiteral("Sales!C \"Amount\"")), qPrintable(lastPrompt(m_llm)));
}

QTEST_GUILESS_MAIN(BackendDocumentsTests)
#include "backend_documents_tests.moc"
