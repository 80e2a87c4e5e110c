// Spreadsheet maths on files written by other programs (openpyxl, Python's csv module,
// LibreOffice): totals and subtotal rows are told from data, typed currency, percentages,
// thousands separators, decimal commas and dates are read by the column's evidence, and
// "Create copy" keeps what the original workbook holds, checked with openpyxl.
#include "sheet_analysis.h"
#include "sheet_reader.h"
#include "sheet_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace quillory::backend;

namespace {

// A file that cannot be opened gives an empty array rather than a failure here, so a missing case
// shows up later, when the checks on its contents fail.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// initTestCase() must succeed first: it writes the case files into m_dir that both tests read. Qt
// Test runs no test function when it fails.
class BackendSheetMathsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void numbersAsThePeopleTypedThem_data();
    void numbersAsThePeopleTypedThem();
    void copiesKeepTheWorkbook();

private:
    QString cases(const QString &name) const { return m_dir.filePath(QStringLiteral("cases/") + name); }
    // Holds the generated cases, the copy, the LibreOffice profile and the PDF. The folder is
    // deleted with this object.
    QTemporaryDir m_dir;
};

void BackendSheetMathsTests::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QUILLORY_SHEET_CASES_SCRIPT), QStringLiteral("make"), m_dir.filePath("cases")});
    // False both on a timeout and when Python could not be started, so the exit code below is read
    // only from a finished run.
    QVERIFY(python.waitForFinished(300000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

// Each expected or absent entry is a piece of the report text. The absent totals are what comes
// out if a totals row is counted as data: 400 in the rows plus 400 in their total gives 800.
void BackendSheetMathsTests::numbersAsThePeopleTypedThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("totals row with SUM formulas (LibreOffice)")
        << "totals.xlsx"
        << QStringList{"Sheet \"Sales\" (4 data rows)", "Row 6 holds totals", "Amount: total 400,", "Units: total 40,"}
        << QStringList{"total 800", "Anomalies"};
    // With the header in row 1, the data are rows 2, 3, 5 and 6. Counting the two subtotals as
    // data would give 600 + 600 = 1200.
    QTest::newRow("subtotals and a grand total")
        << "subtotals.xlsx"
        << QStringList{"(4 data rows)", "Rows 4, 7, 8 hold totals", "Cost: total 600,", "min 10, max 500"}
        << QStringList{"total 1200", "The totals row says"};
    // No label marks the last row, only its value: the three rows above add up to its 100, and
    // counting it too would give 200.
    QTest::newRow("a last row that sums the rows above")
        << "unlabelled.csv" << QStringList{"(3 data rows)", "Row 5 holds totals", "Cost: total 100,"}
        << QStringList{"total 200"};
    QTest::newRow("currency with thousands separators")
        << "currency.csv" << QStringList{"Price: total $3950.75,", "min -$300, max $2100.25"}
        << QStringList{"No numeric columns"};
    QTest::newRow("decimal commas, points for thousands")
        << "european.csv" << QStringList{"Betrag: total 4263.25,", "min 12.5, max 2100,"} << QStringList{"No numeric columns"};
    QTest::newRow("percentages") << "percent.csv" << QStringList{"Share: total 100%,", "min 12%"}
                                 << QStringList{"No numeric columns"};
    // This row and the next expect the same range from opposite orders of day and month. 14 and 25
    // are above 12, so they can only be days.
    QTest::newRow("US dates") << "us-dates.csv" << QStringList{"Due: dates from 2026-03-14 to 2026-12-25"}
                              << QStringList{};
    QTest::newRow("day-first dates") << "day-first.csv"
                                     << QStringList{"Due: dates from 2026-03-14 to 2026-12-25"} << QStringList{};
}

void BackendSheetMathsTests::numbersAsThePeopleTypedThem()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    // The extension picks the reader: "totals.xlsx" gives "xlsx".
    const Workbook workbook = readWorkbook(readFile(cases(file)), file.section('.', -1));
    const QList<SheetStats> stats = analyseWorkbook(workbook);
    // Both texts are searched as one, so an expected part may stand in either, while an absent
    // part must be in neither. The text goes into the failure message.
    const QString text = analysisText(stats) + QLatin1Char('\n') + inspectionText(workbook, stats);
    for (const QString &part : expected)
        QVERIFY2(text.contains(part), qPrintable(part + "\n---\n" + text));
    for (const QString &part : absent)
        QVERIFY2(!text.contains(part), qPrintable(part + "\n---\n" + text));
}

void BackendSheetMathsTests::copiesKeepTheWorkbook()
{
    const QByteArray original = readFile(cases(QStringLiteral("formulas.xlsx")));
    const Workbook workbook = readWorkbook(original, QStringLiteral("xlsx"));
    // The original bytes go in beside the parsed workbook, since the copy has to keep formulas,
    // formats and widths of the file itself.
    const RenderedFile copy = sheetCopy(workbook, analyseWorkbook(workbook), QStringLiteral("formulas"), original);
    QVERIFY2(copy.note.isEmpty(), qPrintable(copy.note));
    const QString path = m_dir.filePath(QStringLiteral("copy.xlsx"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(copy.data) == copy.data.size());
    // Closing flushes the data, so the programs started below read a complete file.
    out.close();

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QUILLORY_SHEET_CASES_SCRIPT), QStringLiteral("compare"), cases("formulas.xlsx"), path});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Output that is not JSON gives an empty object, which then fails the size check below.
    const QJsonObject kept = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const char *key : {"formulas", "formats", "widths"}) {
        const QJsonArray items = kept.value(key).toArray();
        // At least two items are required, because an empty list would pass the loop without
        // comparing anything. Elements 1 and 2 of an item are the pair that must be equal.
        QVERIFY2(items.size() >= 2, key);
        for (const QJsonValue &item : items)
            QVERIFY2(item.toArray()[1] == item.toArray()[2], QJsonDocument(item.toArray()).toJson().constData());
    }
    QCOMPARE(kept.value("sheets").toArray(), (QJsonArray{"Data", "Findings"}));
    // And it keeps the rules Excel checks.
    QProcess rules;
    rules.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_OOXML_RULES_SCRIPT), path});
    QVERIFY(rules.waitForFinished(60000));
    QVERIFY2(rules.exitCode() == 0, rules.readAllStandardOutput().constData());
    // The outlier's row (250 in row 6) is marked; nothing else is.
    QCOMPARE(kept.value("filled_rows").toObject().value("Data").toArray(), QJsonArray{6});
    // LibreOffice shows the copy with the original's number formats and computed formulas.
    QProcess office;
    // A profile inside the temporary folder keeps this run apart from the user's own LibreOffice
    // settings and from an instance that is already open.
    office.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + m_dir.path() + "/lo-profile",
                                             "--headless", "--convert-to", "pdf", "--outdir", m_dir.filePath("shown"), path});
    QVERIFY(office.waitForFinished(180000));
    QProcess text;
    // The final "-" sends the text to standard output. If the conversion made no PDF, that text is
    // empty and the checks below fail.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_dir.filePath("shown/copy.pdf"), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    for (const char *part : {"250.00", "500", "82.9%", "Price 250 is outside"})
        QVERIFY2(shown.contains(QString::fromLatin1(part)), qPrintable(QString::fromLatin1(part) + "\n" + shown));

    // A CSV has nothing of that kind to keep: its copy is written from the values.
    const Workbook csv = readWorkbook("Item,Price\nA,1\nB,2\n", QStringLiteral("csv"));
    QVERIFY(!sheetCopy(csv, analyseWorkbook(csv), QStringLiteral("c"), "Item,Price\nA,1\nB,2\n").data.isEmpty());
}

QTEST_MAIN(BackendSheetMathsTests)
#include "backend_sheet_maths_tests.moc"
