// The files we write, opened by independent readers: python-docx for Word, pdftotext for
// PDF, Python's csv module for CSV. Text, list structure and table cells must come back.
#include "csv_writer.h"
#include "document_model.h"
#include "docx_writer.h"
#include "pdf_writer.h"
#include "pptx_writer.h"
#include "zip_archive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace quillory::backend;

namespace {

// Builds documents from plain text, runs them through the Word, PDF, CSV and slide writers, and
// checks what separate programs read out of the result. A test passes the writer's bytes to
// write(), which puts them in the shared temporary folder and hands back the path. That path then
// goes to a Python script through readBack(), to pdftotext through pdfText(), or first to soffice,
// whose PDFs are read with pdfText(). The Word and PDF tests share kSample, so changing its
// wording means changing the expectations in both.
const QString kSample = QStringLiteral("# Supply review\n"
                                       "The supplier delivers every **Monday**.\nLate loads are refused.\n\n"
                                       "## Open points\n"
                                       "- Pallets are counted\n"
                                       "  - on arrival\n"
                                       "- Damaged goods go back\n\n"
                                       "1. Sign the order\n"
                                       "2. Pay within 30 days\n\n"
                                       "Between the lists.\n\n"
                                       "1. First again\n"
                                       "2. Second again\n\n"
                                       "| Owner | Action | Due |\n"
                                       "|---|---|---|\n"
                                       "| Ana | Call Олег | Friday |\n"
                                       "| 李雷 | Send the 见面 notes | 2025-03-01 |\n");

} // namespace

// Qt Test runs the private slots as tests, except that initTestCase() runs once before them and a
// slot ending in _data only fills the table for the test of the same name. The helpers are
// therefore declared under plain private; as slots they would be candidates for running too.
class BackendDocumentWriterTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wordFilesOpenInPythonDocx();
    void pdfTextComesBackThroughPdftotext();
    void longPdfsNumberTheirPages();
    void csvIsReadBackAndNeverRunsFormulas();
    void csvReadWithAnySeparatorRunsNoFormula_data();
    void csvReadWithAnySeparatorRunsNoFormula();
    void formulaCellsAreNeutralised_data();
    void formulaCellsAreNeutralised();
    void presentationsOpenInLibreOffice();

private:
    QString write(const QString &name, const QByteArray &data);
    QJsonValue readBack(const QString &kind, const QString &path);
    QString pdfText(const QString &path);

    // One folder serves the whole run and is deleted with the test object. Tests share it, so two
    // that write the same file name replace each other's file.
    QTemporaryDir m_dir;
};

void BackendDocumentWriterTests::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Returns an empty path when the file can't be opened or takes fewer bytes than given, so the
// failure shows up in the caller's later checks. The local QFile closes on return, which flushes
// its buffer before another process opens the path.
QString BackendDocumentWriterTests::write(const QString &name, const QByteArray &data)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

// Runs the script with a format name and a path, and parses the JSON it prints. The kind decides
// the shape: "docx" is used as an object, the "csv" kinds as an array of rows. Output that isn't
// valid JSON gives an empty object, which toArray() turns into an empty array, so the callers'
// size checks fail instead of indexing into nothing.
QJsonValue BackendDocumentWriterTests::readBack(const QString &kind, const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_READ_BACK_SCRIPT), kind, path});
    python.waitForFinished(60000);
    const QByteArray out = python.readAllStandardOutput();
    // Passes on the script's own error text; otherwise a failed run would show only as a mismatch
    // in some later comparison.
    if (python.exitCode() != 0)
        qWarning().noquote() << python.readAllStandardError();
    const QJsonDocument json = QJsonDocument::fromJson(out);
    return json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
}

// The final "-" sends the text to standard output, and -layout keeps the columns side by side,
// which the table check depends on. If the tool can't start, the result is an empty string and the
// contains() checks fail.
QString BackendDocumentWriterTests::pdfText(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void BackendDocumentWriterTests::wordFilesOpenInPythonDocx()
{
    DocModel model = DocModel::fromText(QStringLiteral("Supply review"), kSample);
    model.subject = QStringLiteral("memo");
    const QJsonObject doc = readBack("docx", write("sample.docx", writeDocx(model))).toObject();
    QCOMPARE(doc.value("title").toString(), QStringLiteral("Supply review"));
    QCOMPARE(doc.value("author").toString(), QStringLiteral("Quillory"));

    const QJsonArray paragraphs = doc.value("paragraphs").toArray();
    // Maps a numbering id to its format name. JSON keys are strings, hence the QString::number()
    // around each paragraph's integer "num".
    const QJsonObject formats = doc.value("formats").toObject();
    // Returns the first paragraph whose whole text matches, or an empty object if there is none.
    // The match is exact, so finding "every Monday." also proves that the ** marks were removed,
    // and the \n in that search text proves that the line break survived.
    auto find = [&](const QString &text) {
        for (const QJsonValue &p : paragraphs)
            if (p.toObject().value("text").toString() == text)
                return p.toObject();
        return QJsonObject();
    };
    QCOMPARE(find("Supply review").value("style").toString(), QStringLiteral("Title"));
    QCOMPARE(find("Open points").value("style").toString(), QStringLiteral("Heading 2"));
    QCOMPARE(find("The supplier delivers every Monday.\nLate loads are refused.").value("style").toString(),
             QStringLiteral("Normal"));
    // Bullets share one bullet numbering; the nested one is a level deeper.
    const QJsonObject counted = find("Pallets are counted");
    QCOMPARE(formats.value(QString::number(counted.value("num").toInt())).toString(), QStringLiteral("bullet"));
    QCOMPARE(counted.value("level").toInt(), 0);
    QCOMPARE(find("on arrival").value("level").toInt(), 1);
    // Each numbered list is its own decimal numbering, so the second starts at 1 again.
    const int first = find("Sign the order").value("num").toInt();
    const int second = find("First again").value("num").toInt();
    QCOMPARE(find("Pay within 30 days").value("num").toInt(), first);
    // toInt() gives 0 for a missing value, so the checks above zero make sure both paragraphs were
    // found and belong to a list.
    QVERIFY(first != second && first > 0 && second > 0);
    QCOMPARE(formats.value(QString::number(first)).toString(), QStringLiteral("decimal"));
    QCOMPARE(formats.value(QString::number(second)).toString(), QStringLiteral("decimal"));

    const QJsonArray tables = doc.value("tables").toArray();
    // The |---|---|---| line must not come back as a row: five source lines would be wrong, and
    // three rows are expected, the header and two of data.
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables[0].toArray(),
             (QJsonArray{QJsonArray{"Owner", "Action", "Due"}, QJsonArray{"Ana", "Call Олег", "Friday"},
                         QJsonArray{"李雷", "Send the 见面 notes", "2025-03-01"}}));
}

void BackendDocumentWriterTests::pdfTextComesBackThroughPdftotext()
{
    const QString text =
        pdfText(write("sample.pdf", writePdf(DocModel::fromText(QStringLiteral("Supply review"), kSample))));
    // The list numbers are part of the expected text here, because a PDF holds them as drawn
    // characters. "1. First again" shows the restart after "2. Pay within 30 days", and "Page 1 of
    // 1" requires the sample to fit on one page.
    for (const char *part : {"Supply review", "The supplier delivers every Monday.", "Open points",
                             "Pallets are counted", "1. Sign the order", "2. Pay within 30 days", "1. First again",
                             "Call Олег", "李雷", "Send the 见面 notes", "Page 1 of 1"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(QString::fromUtf8(part) + "\n---\n" + text));
    // A table right after a list is not one more item of it.
    QVERIFY2(!QRegularExpression(QStringLiteral("^\\s*3\\.\\s*$"), QRegularExpression::MultilineOption)
                  .match(text)
                  .hasMatch(),
             qPrintable(text));
    // Table cells stay on one line, in their columns.
    QVERIFY2(QRegularExpression(QStringLiteral("Ana\\s+Call Олег\\s+Friday")).match(text).hasMatch(), qPrintable(text));
}

void BackendDocumentWriterTests::longPdfsNumberTheirPages()
{
    QString text;
    for (int i = 1; i <= 120; ++i)
        text += QStringLiteral("Paragraph %1 of a long report with enough words to fill a line or two.\n\n").arg(i);
    // The emoji lies outside the 16-bit range, so QString stores it as two code units. The test
    // asks only that the document around it still reads correctly.
    text += QStringLiteral("😀 emoji at the end.\n");
    const QString read = pdfText(write("long.pdf", writePdf(DocModel::fromText(QStringLiteral("Long"), text))));
    QVERIFY(read.contains(QStringLiteral("Paragraph 120 of a long report")));
    // Trimming removes the form feed after the last page, so the pattern anchored at the end
    // matches the last footer. There the page number must equal the total, and the total must be
    // at least 2.
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("Page (\\d+) of (\\d+)\\s*$")).match(read.trimmed());
    QVERIFY2(last.hasMatch() && last.captured(1) == last.captured(2) && last.captured(2).toInt() >= 2,
             qPrintable(read.right(300)));
    // The first page must already show the final total, so a running count in the footers would
    // fail.
    QVERIFY(read.contains(QStringLiteral("Page 1 of ") + last.captured(2)));
}

void BackendDocumentWriterTests::csvIsReadBackAndNeverRunsFormulas()
{
    const QList<QStringList> rows = {{"Task", "Owner", "Note"},
                                     {"Call, then write", "Ana \"A\" Lee", "line\nbreak"},
                                     {"=HYPERLINK(\"http://x\")", "@SUM(A1)", "-5"},
                                     {"+1 555", "Ünïcode 東京", " padded "}};
    const QJsonArray read = readBack("csv", write("sample.csv", writeCsv(rows))).toArray();
    QCOMPARE(read.size(), 4);
    QCOMPARE(read[1].toArray(), (QJsonArray{"Call, then write", "Ana \"A\" Lee", "line\nbreak"}));
    // The formula cells gain a leading apostrophe, while "-5" stays as it is because it is a plain
    // negative number.
    QCOMPARE(read[2].toArray(), (QJsonArray{"'=HYPERLINK(\"http://x\")", "'@SUM(A1)", "-5"}));
    QCOMPARE(read[3].toArray(), (QJsonArray{"'+1 555", "Ünïcode 東京", " padded "}));
    // The only line break inside a cell is a bare \n, so a \r\n in the output has to come from the
    // row endings.
    QVERIFY(writeCsv(rows).contains("\r\n"));
}

void BackendDocumentWriterTests::csvReadWithAnySeparatorRunsNoFormula_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("comma") << "csv";
    QTest::newRow("semicolon") << "csv-semicolon";
    QTest::newRow("tab") << "csv-tab";
    QTest::newRow("pipe") << "csv-pipe";
}

void BackendDocumentWriterTests::csvReadWithAnySeparatorRunsNoFormula()
{
    // Cells whose text after a separator is a formula: a reader splitting on that separator
    // must still see one quoted field, never a field that starts a formula.
    QFETCH(QString, reader);
    // None of these cells is a negative number, because the loop below rejects any field starting
    // with a minus, even a harmless one. Each reader overwrites the same file and reads it back at
    // once.
    const QList<QStringList> rows = {{"Note", "Other"},
                                     {"total;=1+2", "a\t=HYPERLINK(\"http://x\")"},
                                     {"x|@SUM(A1)", "y,+1"},
                                     {"=cmd", "plain"}};
    const QJsonArray read = readBack(reader, write("separators.csv", writeCsv(rows))).toArray();
    // Without this check, an empty result would skip the loop and pass.
    QCOMPARE(read.size(), rows.size());
    for (const QJsonValue &row : read)
        for (const QJsonValue &field : row.toArray()) {
            const QString text = field.toString();
            QVERIFY2(text.isEmpty() || !QStringLiteral("=+-@").contains(text.front()), qPrintable(text));
        }
    // The quoted cell stays whole for a reader that honours its quotes.
    if (reader == QLatin1String("csv-semicolon"))
        QCOMPARE(read[1].toArray().first().toString().left(11), QStringLiteral("total;'=1+2"));
}

void BackendDocumentWriterTests::formulaCellsAreNeutralised_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::newRow("equals") << "=1+1"
                            << "'=1+1";
    QTest::newRow("plus") << "+A1"
                          << "'+A1";
    // Starting with a number isn't enough to be left alone: "-2+3" is a calculation and gets the
    // apostrophe, while "-12.5" further down is a number as a whole and doesn't.
    QTest::newRow("minus formula") << "-2+3"
                                   << "'-2+3";
    QTest::newRow("at") << "@cmd"
                        << "'@cmd";
    // A tab is also a separator: "=1" after it would be a field of its own for a tab reader.
    QTest::newRow("tab") << "\t=1"
                         << "'\t'=1";
    QTest::newRow("after a semicolon") << "total;=1+2"
                                       << "total;'=1+2";
    QTest::newRow("minus word after a comma") << "a,-cmd"
                                              << "a,'-cmd";
    QTest::newRow("negative number after a comma") << "range 1,-2"
                                                   << "range 1,-2";
    QTest::newRow("negative number") << "-12.5"
                                     << "-12.5";
    QTest::newRow("text") << "Plan"
                          << "Plan";
    // An equals sign counts only at the start of a cell or right after a separator, so one in the
    // middle of a word changes nothing.
    QTest::newRow("inner equals") << "a=b"
                                  << "a=b";
}

void BackendDocumentWriterTests::formulaCellsAreNeutralised()
{
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QCOMPARE(neutralisedCell(cell), written);
}

void BackendDocumentWriterTests::presentationsOpenInLibreOffice()
{
    const QString outline =
        QStringLiteral("# Kick-off\n- Why we start\n  - budget approved\n- Who is in\nNotes: Thank the sponsor first.\n"
                       "# Plan\n- Design in March\n- Build in April\n# Risks\n- Supplier delay\n");
    // Each "# " line starts a slide, giving three, and the "Notes:" line becomes that slide's
    // notes with its prefix removed.
    const QList<SlideOutline> slides = parseOutline(outline);
    QCOMPARE(slides.size(), 3);
    QCOMPARE(slides[0].notes, QStringLiteral("Thank the sponsor first."));
    QStringList files;
    QSet<QByteArray> schemes;
    // Every theme gets its own deck, named after the theme. The set drops identical theme files,
    // so two themes with the same content would lower the count checked after the loop.
    for (const QString &theme : presentationThemes()) {
        const QByteArray deck = writePptx(QStringLiteral("Project Ярко"), slides, theme);
        files << write(theme + ".pptx", deck);
        ZipArchive zip(deck);
        schemes.insert(zip.read(QStringLiteral("ppt/theme/theme1.xml")));
        // Speaker notes sit on the slide that has them, linked from it.
        QVERIFY(zip.read(QStringLiteral("ppt/notesSlides/notesSlide2.xml")).contains("Thank the sponsor first."));
        QVERIFY(zip.read(QStringLiteral("ppt/slides/_rels/slide2.xml.rels")).contains("notesSlide2.xml"));
        // The title slide is number 1, so the first outline entry is slide 2 and "Plan" is slide
        // 3. "Plan" has no notes and must not get a notes part.
        QVERIFY(!zip.contains(QStringLiteral("ppt/notesSlides/notesSlide3.xml")));
    }
    QCOMPARE(schemes.size(), 4); // four distinct colour and font schemes

    QProcess office;
    // A private profile inside the temporary folder keeps this run apart from the user's settings
    // and from a LibreOffice already open on the usual profile.
    const QString profile =
        QStringLiteral("-env:UserInstallation=file://") + m_dir.path() + QStringLiteral("/lo-profile");
    office.start(QStringLiteral("soffice"),
                 QStringList{profile, "--headless", "--convert-to", "pdf", "--outdir", m_dir.path() + "/slides"}
                     + files);
    // One soffice run converts all the decks, so the three minutes cover the whole batch.
    QVERIFY(office.waitForFinished(180000));
    for (const QString &theme : presentationThemes()) {
        const QString text = pdfText(m_dir.path() + "/slides/" + theme + ".pdf");
        for (const char *part : {"Project Ярко", "Kick-off", "Why we start", "budget approved", "Plan",
                                 "Build in April", "Risks", "Supplier delay"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(theme + ": " + part + "\n" + text));
        // pdftotext ends each page with a form feed, so counting them counts the pages.
        QCOMPARE(text.count(QLatin1Char('\f')), 4); // a title slide and three content slides
    }
}

QTEST_MAIN(BackendDocumentWriterTests)
#include "backend_document_writer_tests.moc"
