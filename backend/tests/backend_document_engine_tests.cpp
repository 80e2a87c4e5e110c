// The document engines in process: readers on files written by other programs
// (python-docx, openpyxl, LibreOffice), the computed workbook findings, and the guards
// against damaged, locked and hostile files.
#include "api_error.h"
#include "document_reader.h"
#include "pdf_text.h"
#include "sheet_analysis.h"
#include "sheet_reader.h"
#include "text_decoding.h"
#include "text_pieces.h"
#include "zip_archive.h"

#include <QProcess>
#include <QStringDecoder>
#include <QtTest>

using namespace quillory::backend;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ApiError a call throws, as "status code"; "none" when it throws nothing.
template<typename Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const ApiError &error) {
        return QString::number(error.status()) + QLatin1Char(' ') + error.code();
    }
    return QStringLiteral("none");
}

QByteArray zipOf(const QList<QPair<QString, QByteArray>> &entries)
{
    ZipWriter writer;
    for (const auto &[name, data] : entries)
        writer.add(name, data);
    return writer.finish();
}

// Marks every entry as encrypted, in the local and the central headers.
QByteArray withEncryptedFlag(QByteArray zip)
{
    for (const auto &[signature, offset] : {std::pair{QByteArray("PK\x03\x04"), 6}, {QByteArray("PK\x01\x02"), 8}})
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
            zip[at + offset] = char(zip[at + offset] | 1);
    return zip;
}

} // namespace

class BackendDocumentEngineTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void wordFilesKeepTheirStructure();
    void pdfTextComesPageByPage();
    void textEncodings_data();
    void textEncodings();
    void csvLayouts_data();
    void csvLayouts();
    void workbooksFromExcelWriters();
    void findingsAreComputed();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void slowPdfsAreStopped();
    void longTextsAreCutAtParagraphs();

private:
    QTemporaryDir m_dir;
    QByteArray m_docx;
    QByteArray m_xlsx;
    QByteArray m_pdf;
    QByteArray m_lockedPdf;
};

void BackendDocumentEngineTests::initTestCase()
{
    qputenv("QUILLORY_PDF_HELPER", QUILLORY_PDF_HELPER_EXE);
    const QString dir = m_dir.path();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_FIXTURE_SCRIPT), dir});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    m_docx = readFile(dir + "/contract.docx");
    m_xlsx = readFile(dir + "/sales.xlsx");

    // LibreOffice once: the Word file as a plain and as a password-protected PDF.
    QProcess office;
    office.setWorkingDirectory(dir);
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("/lo-profile");
    office.start(QStringLiteral("soffice"),
                 {profile, "--headless", "--convert-to", "pdf", "--outdir", dir, dir + "/contract.docx"});
    QVERIFY(office.waitForFinished(120000));
    office.start(
        QStringLiteral("soffice"),
        {profile, "--headless", "--convert-to",
         R"(pdf:writer_pdf_Export:{"EncryptFile":{"type":"boolean","value":"true"},"DocumentOpenPassword":{"type":"string","value":"secret"}})",
         "--outdir", dir + "/locked", dir + "/contract.docx"});
    QVERIFY(office.waitForFinished(120000));
    m_pdf = readFile(dir + "/contract.pdf");
    m_lockedPdf = readFile(dir + "/locked/contract.pdf");
    QVERIFY(!m_docx.isEmpty() && !m_xlsx.isEmpty() && !m_pdf.isEmpty() && !m_lockedPdf.isEmpty());
}

void BackendDocumentEngineTests::wordFilesKeepTheirStructure()
{
    const ReadDocument document = readDocument(m_docx, QStringLiteral("docx"));
    const QStringList expected = {QStringLiteral("# Supply contract"),
                                  QStringLiteral("# Obligations"),
                                  QStringLiteral("The supplier delivers every Monday."),
                                  QStringLiteral("- Pallets are counted on arrival"),
                                  QStringLiteral("- Damaged goods go back"),
                                  QStringLiteral("  - within two days"),
                                  QStringLiteral("1. Sign the order"),
                                  QStringLiteral("2. Pay within 30 days"),
                                  QStringLiteral("| Item | Qty | Price |"),
                                  QStringLiteral("| Bolts | 400 | 0.10 |"),
                                  QStringLiteral("| Нож | 2 | 12.50 |"),
                                  QStringLiteral("Signed in Zürich.")};
    const QStringList lines = document.text.split(QLatin1Char('\n'));
    qsizetype at = -1;
    for (const QString &line : expected) {
        const qsizetype found = lines.indexOf(line, at + 1);
        QVERIFY2(found > at, qPrintable(line + QStringLiteral(" missing or out of order in:\n") + document.text));
        at = found;
    }
}

void BackendDocumentEngineTests::pdfTextComesPageByPage()
{
    const ReadDocument document = readDocument(m_pdf, QStringLiteral("pdf"));
    QCOMPARE(document.pages, 1);
    for (const char *text :
         {"Supply contract", "The supplier delivers every Monday.", "2. Pay within 30 days", "Нож", "Zürich"})
        QVERIFY2(document.text.contains(QString::fromUtf8(text)), text);
}

void BackendDocumentEngineTests::textEncodings_data()
{
    QTest::addColumn<QByteArray>("data");
    const QString text = QStringLiteral("Café – “quoted” Привет");
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    QTest::newRow("utf-8") << text.toUtf8();
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("utf-16le with bom") << QByteArray(le.encode(text));
    QTest::newRow("utf-16be with bom") << QByteArray(be.encode(text));
}

void BackendDocumentEngineTests::textEncodings()
{
    QFETCH(QByteArray, data);
    QCOMPARE(readDocument(data, QStringLiteral("txt")).text, QStringLiteral("Café – “quoted” Привет"));
    // Legacy 8-bit text (Windows Western) is read by its code page.
    QCOMPARE(decodeText(QByteArray("Caf\xE9 \x96 \x93quoted\x94")), QStringLiteral("Café – “quoted”"));
}

void BackendDocumentEngineTests::csvLayouts_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("secondRow"); // display forms
    QTest::addColumn<QString>("kinds"); // n number, t text, d date, per cell
    QTest::newRow("comma") << QByteArray("name,amount,day\nAna,12.5,2025-03-01\n")
                           << QStringList{"Ana", "12.5", "2025-03-01"} << "tnd";
    QTest::newRow("semicolon, decimal comma")
        << QByteArray("name;amount\r\nAna;12,5\r\n") << QStringList{"Ana", "12.5"} << "tn";
    QTest::newRow("tab") << QByteArray("a\tb\n1\tx y\n") << QStringList{"1", "x y"} << "nt";
    QTest::newRow("quoted delimiters and line breaks") << QByteArray("a,b\n\"Smith, Ana\",\"line\nbreak \"\"q\"\"\"\n")
                                                       << QStringList{"Smith, Ana", "line\nbreak \"q\""} << "tt";
    QTest::newRow("single quotes") << QByteArray("a;b\n'x;y';'2'\n") << QStringList{"x;y", "2"} << "tn";
    QTest::newRow("thousands") << QByteArray("a,b\n\"1,234.5\",x\n") << QStringList{"1234.5", "x"} << "nt";
}

void BackendDocumentEngineTests::csvLayouts()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, secondRow);
    QFETCH(QString, kinds);
    const Workbook workbook = readWorkbook(data, QStringLiteral("csv"));
    QCOMPARE(workbook.sheets.size(), 1);
    const QList<SheetCell> row = workbook.sheets.first().rows.value(1);
    QStringList shown;
    QString found;
    for (const SheetCell &cell : row) {
        shown << cell.display();
        found += cell.kind == SheetCell::Kind::number ? 'n' : cell.kind == SheetCell::Kind::date ? 'd' : 't';
    }
    QCOMPARE(shown, secondRow);
    QCOMPARE(found, kinds);
}

void BackendDocumentEngineTests::workbooksFromExcelWriters()
{
    const Workbook workbook = readWorkbook(m_xlsx, QStringLiteral("xlsx"));
    QCOMPARE(workbook.sheets.size(), 2);
    QCOMPARE(workbook.sheets[0].name, QStringLiteral("Sales"));
    QCOMPARE(workbook.sheets[1].name, QStringLiteral("Notes"));
    const Sheet &sales = workbook.sheets[0];
    QCOMPARE(sales.rows[0][0].display(), QStringLiteral("Region"));
    QCOMPARE(sales.rows[1][0].display(), QStringLiteral("South"));
    QVERIFY(sales.rows[1][1].kind == SheetCell::Kind::date);
    QCOMPARE(sales.rows[1][1].display(), QStringLiteral("2025-01-01"));
    QVERIFY(sales.rows[1][2].kind == SheetCell::Kind::number);
    QCOMPARE(sales.rows[1][2].number, 100.0);
    QCOMPARE(workbook.sheets[1].rows[1][0].display(), QStringLiteral("Checked by Ana"));
}

void BackendDocumentEngineTests::findingsAreComputed()
{
    const QList<SheetStats> stats = analyseWorkbook(readWorkbook(m_xlsx, QStringLiteral("xlsx")));
    const SheetStats &sales = stats.first();
    QCOMPARE(sales.headerRow, 1);
    QCOMPARE(sales.dataRows, 8);
    QCOMPARE(sales.columns.size(), 3);
    QCOMPARE(sales.columns[0].type, QStringLiteral("text"));
    QCOMPARE(sales.columns[0].distinct, 2);
    QCOMPARE(sales.columns[1].type, QStringLiteral("date"));
    const ColumnStats &amount = sales.columns[2];
    QCOMPARE(amount.name, QStringLiteral("Amount"));
    QCOMPARE(amount.type, QStringLiteral("number"));
    QCOMPARE(amount.filled, 7);
    QCOMPARE(amount.blanks, 1);
    // Checked with Python's statistics module.
    QCOMPARE(amount.total, 1610.0);
    QCOMPARE(amount.mean, 230.0);
    QCOMPARE(amount.median, 102.0);
    QVERIFY(qAbs(amount.stddev - 339.5727707968745) < 1e-9);
    QCOMPARE(amount.min, 95.0);
    QCOMPARE(amount.max, 1000.0);
    QCOMPARE(amount.anomalies.size(), 1);
    QCOMPARE(amount.anomalies.first().row, 8);
    QCOMPARE(amount.anomalies.first().value, 1000.0);

    const QString text = analysisText(stats);
    QVERIFY2(text.contains(QStringLiteral("total 1610")) && text.contains(QStringLiteral("row 8: 1000")),
             qPrintable(text));
    const QString inspection = inspectionText(readWorkbook(m_xlsx, QStringLiteral("xlsx")), stats);
    QVERIFY2(inspection.contains(QStringLiteral("Month (column B): date")), qPrintable(inspection));
}

void BackendDocumentEngineTests::hostileFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("failure");
    const QByteArray contentTypes = "<?xml version=\"1.0\"?><Types/>";
    QTest::newRow("zip bomb (packed too tightly)")
        << zipOf({{"word/document.xml", QByteArray(40 * 1024 * 1024, ' ')}}) << "docx"
        << "422 unreadable_file";
    QList<QPair<QString, QByteArray>> many{{"word/document.xml", "<w:document/>"}};
    for (int i = 0; i < 6000; ++i)
        many.append({QStringLiteral("x/%1").arg(i), "x"});
    QTest::newRow("too many entries") << zipOf(many) << "docx"
                                      << "422 unreadable_file";
    QTest::newRow("encrypted archive") << withEncryptedFlag(m_docx) << "docx"
                                       << "422 unreadable_file";
    QTest::newRow("truncated archive") << m_docx.left(m_docx.size() / 2) << "docx"
                                       << "422 unreadable_file";
    QTest::newRow("entity declarations") << zipOf({{"[Content_Types].xml", contentTypes},
                                                   {"word/document.xml",
                                                    "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
                                                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><d>&b;</d>"}})
                                         << "docx"
                                         << "422 unreadable_file";
    QTest::newRow("entity declarations in a workbook") << zipOf(
        {{"xl/workbook.xml", "<!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><workbook>&x;</workbook>"}})
                                                       << "xlsx"
                                                       << "422 unreadable_file";
    QTest::newRow("word file named pdf") << m_docx << "pdf"
                                         << "415 unsupported_file";
    QTest::newRow("text named docx") << QByteArray("just text") << "docx"
                                     << "415 unsupported_file";
    QTest::newRow("csv named xlsx") << QByteArray("a,b\n1,2\n") << "xlsx"
                                    << "415 unsupported_file";
    QTest::newRow("pdf named txt") << m_pdf << "txt"
                                   << "415 unsupported_file";
    QTest::newRow("executable named csv") << QByteArray("MZ\x90\0\x03\0\0\0", 8) << "csv"
                                          << "415 unsupported_file";
    QTest::newRow("word file named xlsx") << m_docx << "xlsx"
                                          << "415 unsupported_file";
    QTest::newRow("protected or legacy office file") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest") << "docx"
                                                     << "422 unreadable_file";
    QTest::newRow("password-protected pdf") << m_lockedPdf << "pdf"
                                            << "422 unreadable_file";
    QTest::newRow("damaged pdf") << QByteArray("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R") << "pdf"
                                 << "422 unreadable_file";
    // A download cut short still opens in lenient readers, which show what is left as if it
    // were the whole document.
    QTest::newRow("truncated pdf") << m_pdf.left(m_pdf.size() * 3 / 4) << "pdf"
                                   << "422 unreadable_file";
}

void BackendDocumentEngineTests::hostileFilesAreRefused()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, format);
    QFETCH(QString, failure);
    if (format == QLatin1String("xlsx") || format == QLatin1String("csv"))
        QCOMPARE(failureOf([&] { readWorkbook(data, format); }), failure);
    else
        QCOMPARE(failureOf([&] { readDocument(data, format); }), failure);
}

void BackendDocumentEngineTests::slowPdfsAreStopped()
{
    // The helper is stopped once the time limit has passed, whatever the file.
    qputenv("QUILLORY_PDF_TIME_LIMIT_MS", "1");
    QString message;
    try {
        pdfPageTexts(m_pdf);
    } catch (const ApiError &error) {
        message = error.message();
    }
    qunsetenv("QUILLORY_PDF_TIME_LIMIT_MS");
    QVERIFY2(message.contains(QStringLiteral("too long")), qPrintable(message));
    QVERIFY(!pdfPageTexts(m_pdf).isEmpty());
}

void BackendDocumentEngineTests::longTextsAreCutAtParagraphs()
{
    QStringList paragraphs;
    for (int i = 0; i < 100; ++i)
        paragraphs << QStringLiteral("Paragraph %1 ").arg(i) + QString(90, QLatin1Char('x'));
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    const TextPieces whole = cutIntoPieces(text, 1000, 20);
    QVERIFY(!whole.shortened);
    QVERIFY(whole.pieces.size() > 1);
    for (const QString &piece : whole.pieces)
        QVERIFY2(piece.startsWith(QStringLiteral("Paragraph")) && piece.endsWith(QLatin1Char('x')), qPrintable(piece));
    QCOMPARE(whole.pieces.join(QStringLiteral("\n\n")), text);

    const TextPieces cut = cutIntoPieces(text, 1000, 2);
    QVERIFY(cut.shortened);
    QCOMPARE(cut.pieces.size(), 2);
    QVERIFY(cut.usedChars < cut.totalChars);
}

QTEST_MAIN(BackendDocumentEngineTests)
#include "backend_document_engine_tests.moc"
