// The document engines, each beside a baseline measured in the same run:
// - a 50-page Word file rendered, beside deflating the same document XML into a zip;
// - the same 50 pages as PDF, beside painting the same lines on 50 pages without layout;
// - a 10 MB workbook read, beside unzipping all of its parts;
// - a 100 000-row CSV read, beside splitting it into lines and decoding them;
// - that CSV analysed, beside summing one column line by line;
// - the bulky PDFs that once took quadratic time (16 KB of bullets, a 7 KB table, 0.5 MB
//   of short lines, the report of a 68 KB CSV), each beside painting its lines, and the
//   bullets at four times the length beside the bullets (about 4 when the time is linear);
// - the 10 MB workbook read by openpyxl in read-only mode (Debian's python3-openpyxl),
//   timed inside Python, beside our reading of it.
#include "bench_report.h"

#include "docx_writer.h"
#include "pdf_writer.h"
#include "sheet_analysis.h"
#include "sheet_reader.h"
#include "sheet_report.h"
#include "xlsx_writer.h"
#include "zip_archive.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace quillory::backend;
using quillory::bench::CaseResult;
using quillory::bench::secondsOf;

namespace {

// Builds the model in memory, without touching any engine. Each of the 68 sections adds fifteen
// blocks: a heading, six paragraphs, four bullets, three numbered steps and a table, so one run
// exercises every block kind used here. The text depends only on the loop counters, so each
// program run renders the same content.
DocModel fiftyPages()
{
    DocModel model;
    model.title = QStringLiteral("Quarterly operations report");
    for (int section = 1; section <= 68; ++section) {
        model.blocks.append({DocBlock::Kind::heading, 1, 0, QStringLiteral("Section %1").arg(section), {}, {}});
        for (int p = 0; p < 6; ++p)
            model.blocks.append(
                {DocBlock::Kind::paragraph,
                 0,
                 0,
                 QStringLiteral("Paragraph %1 of section %2 describes the work done, the numbers behind it "
                                "and what follows next quarter, with enough words to fill several lines "
                                "of a printed page so the layout engine has real work to do.")
                     .arg(p + 1)
                     .arg(section),
                 {},
                 {}});
        // i % 2 alternates the bullets between levels 0 and 1, so nested lists are rendered too.
        for (int i = 0; i < 4; ++i)
            model.blocks.append(
                {DocBlock::Kind::bullet, i % 2, 0, QStringLiteral("Point %1 of the list").arg(i + 1), {}, {}});
        // The section number goes into the third field, so the steps of one section share a value
        // that differs from the next section's.
        for (int i = 0; i < 3; ++i)
            model.blocks.append({DocBlock::Kind::numbered, 0, section, QStringLiteral("Step %1").arg(i + 1), {}, {}});
        DocBlock table{DocBlock::Kind::table, 0, 0, {}, {{"Owner", "Action", "Due"}}, {}};
        // r supplies both the month digit and the last day digit: r = 0 gives 2025-01-10 and r = 5
        // gives 2025-06-15. The pattern has room for one digit in each place, so the dates stay
        // well formed only while r is below 10.
        for (int r = 0; r < 6; ++r)
            table.rows.append({QStringLiteral("Owner %1").arg(r),
                               QStringLiteral("Action %1 of section %2").arg(r).arg(section),
                               QStringLiteral("2025-0%1-1%2").arg(1 + r % 9).arg(r)});
        model.blocks.append(table);
    }
    return model;
}

// Flattens the model for the painting baseline: one line per table row, with its cells joined by
// spaces, and one line for any other block, however long its text is. The model's title is left
// out.
QStringList linesOf(const DocModel &model)
{
    QStringList lines;
    for (const DocBlock &block : model.blocks) {
        if (block.kind == DocBlock::Kind::table)
            for (const QStringList &row : block.rows)
                lines << row.join(QStringLiteral("   "));
        else
            lines << block.text;
    }
    return lines;
}

// Grows one sheet until its written file reaches 10 MiB. The size is known only after writing, so
// the whole sheet is written again after every 20 000 rows; checking more often would repeat that
// work more often. The loop has no other exit, and the result overshoots by up to one such step.
QByteArray tenMegabyteWorkbook()
{
    XlsxSheet sheet;
    sheet.name = QStringLiteral("Data");
    sheet.rows.append({SheetCell::ofText("Region"), SheetCell::ofText("Item"), SheetCell::ofText("Amount"),
                       SheetCell::ofText("Day"), SheetCell::ofText("Note")});
    QByteArray data;
    for (int r = 1;; ++r) {
        // The numbered notes differ in every row while regions, items and amounts repeat, so the
        // file mixes unique and recurring text.
        sheet.rows.append({SheetCell::ofText(r % 2 ? "North" : "South"),
                           SheetCell::ofText(QStringLiteral("Item %1").arg(r % 997)),
                           SheetCell::ofNumber((r * 37) % 1000 + 0.5), SheetCell::ofDate(45000 + r % 365),
                           SheetCell::ofText(QStringLiteral("note %1").arg(r))});
        if (r % 20000 == 0) {
            data = writeXlsx({sheet});
            if (data.size() >= 10 * 1024 * 1024)
                return data;
        }
    }
}

// Row 1 reads North,Item 1,37.5,2025-03-11,"note, 1". The quoted note holds a comma, so a reader
// has to honour quotes to find five columns. Days run from 10 to 28, which keeps them at two
// digits and valid in March.
QByteArray hundredThousandRowCsv()
{
    QByteArray csv = "Region,Item,Amount,Day,Note\n";
    for (int r = 1; r <= 100000; ++r)
        csv += (r % 2 ? "North" : "South") + QByteArray(",Item ") + QByteArray::number(r % 997) + ','
            + QByteArray::number((r * 37) % 1000 + 0.5) + ",2025-03-" + QByteArray::number(10 + r % 19) + ",\"note, "
            + QByteArray::number(r) + "\"\n";
    return csv;
}

// Appends whole lines until the length reaches the target, so the text may run over by part of a
// line. QString counts UTF-16 units, which equal bytes here because the text is plain ASCII.
QString bullets(int kilobytes)
{
    QString text;
    for (int i = 0; text.size() < kilobytes * 1024; ++i)
        text += QStringLiteral("- Point %1 of the long list, with a few words\n").arg(i);
    return text;
}

// Pipe-separated rows with no heading or separator row; i = 30 gives "| Row 30 | Owner 3 |
// 2026-01-3 | 390 |".
QString tableRows(int kilobytes)
{
    QString text;
    for (int i = 0; text.size() < kilobytes * 1024; ++i)
        text += QStringLiteral("| Row %1 | Owner %2 | 2026-01-%3 | %4 |\n").arg(i).arg(i % 9).arg(1 + i % 28).arg(i * 13);
    return text;
}

// Very short lines give the largest number of lines for a given size, which stresses the per-line
// cost.
QString shortLines(int kilobytes)
{
    QString text;
    for (int i = 0; text.size() < kilobytes * 1024; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// Row i = 30 is Region 2,2026-07-03,1210.25,30,note 30: the month is 1 + 30 % 12, the day 1 + 30 %
// 28 and the amount 1000 + 1110 % 900. Month and day are padded to two digits, and days stop at 28
// so that they exist in every month.
QByteArray csvOf(int kilobytes)
{
    QByteArray csv = "Region,Day,Amount,Units,Note\n";
    for (int i = 0; csv.size() < kilobytes * 1024; ++i)
        csv += QStringLiteral("Region %1,2026-%2-%3,%4.25,%5,note %6\n")
                   .arg(i % 7)
                   .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                   .arg(1000 + (i * 37) % 900)
                   .arg(i % 50)
                   .arg(i)
                   .toUtf8();
    return csv;
}

// Painting `lines` on A4 pages at 300 dpi, 55 to a page, without any layout.
void paintLines(const QStringList &lines)
{
    // The order of these locals matters: they are destroyed in reverse, so the painter ends the
    // document while the writer and its buffer still exist.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int i = 0; i < lines.size(); ++i) {
        // The first page is already open when painting begins, hence i > 0. Lines are 60 dots
        // apart, so the 55th sits at 100 + 54 * 60 = 3340, within the roughly 3508 dots of an A4
        // page's height.
        if (i > 0 && i % 55 == 0)
            writer.newPage();
        // Long lines are cut at 90 characters rather than wrapped, which keeps the baseline free
        // of line breaking.
        painter.drawText(QPointF(100, 100 + (i % 55) * 60), lines[i].left(90));
    }
}

// openpyxl's read-only pass over every cell of the workbook, in seconds measured by Python.
double openpyxlSeconds(const QByteArray &workbook)
{
    // The folder and the workbook in it are removed when this function returns, so Python has to
    // finish before then.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("book.xlsx")));
    if (!file.open(QIODevice::WriteOnly) || file.write(workbook) != workbook.size())
        return -1;
    // Closing flushes the buffered data; Python could otherwise open an incomplete workbook.
    file.close();
    QProcess python;
    // The clock starts after the imports, so interpreter start-up and module loading are not
    // counted. Read-only mode loads rows lazily, so the loops must walk all of them for the cells
    // to be parsed.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,time,openpyxl\nt=time.perf_counter()\n"
                                 "wb=openpyxl.load_workbook(sys.argv[1],read_only=True)\nn=0\n"
                                 "for ws in wb.worksheets:\n for row in ws.iter_rows(values_only=True):\n  n+=len(row)\n"
                                 "print(time.perf_counter()-t)"),
                  file.fileName()});
    // Waits up to ten minutes. The result is not checked here: a missing interpreter, a failed
    // import or a timeout leaves no number on standard output, and the conversion below turns that
    // into -1.
    python.waitForFinished(600000);
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

} // namespace

// Inputs are built once, outside any timing. Each pass of the loop then appends one baseline and
// one operation time to every case, and printing waits until all passes are done.
int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform plugin on construction. Offscreen
    // lets the fonts and painting work without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = quillory::bench::runsFromArgs(argc, argv, 3);
    const DocModel model = fiftyPages();
    const QStringList lines = linesOf(model);
    const QByteArray docx = writeDocx(model);
    // Taken from the finished DOCX, so the baseline deflates exactly the XML that writeDocx
    // produced.
    const QByteArray documentXml = ZipArchive(docx).read(QStringLiteral("word/document.xml"));
    const QByteArray workbook = tenMegabyteWorkbook();
    const QByteArray csv = hundredThousandRowCsv();
    // Parsed once here so that the analysis case times the analysis alone, without reading the
    // CSV.
    const Workbook csvBook = readWorkbook(csv, QStringLiteral("csv"));
    std::printf("50-page document: %lld KB docx; workbook %lld KB; CSV %lld KB, %lld rows\n",
                (long long)docx.size() / 1024, (long long)workbook.size() / 1024, (long long)csv.size() / 1024,
                (long long)csvBook.sheets.first().rows.size());

    CaseResult docxCase{"render 50-page DOCX", "deflate the same document.xml", {}, {}};
    CaseResult pdfCase{"render 50-page PDF", "paint the same lines on 50 pages", {}, {}};
    CaseResult xlsxCase{"read 10 MB XLSX", "unzip every part", {}, {}};
    CaseResult csvCase{"read 100 000-row CSV", "split into lines and decode", {}, {}};
    CaseResult analyseCase{"analyse 100 000-row CSV", "sum one column line by line", {}, {}};
    int pages = 0;
    // A case fills either model or csv. An empty csv means the model is rendered directly;
    // otherwise the CSV goes through reading, analysis and report.
    struct Bulky {
        CaseResult result;
        DocModel model;
        QByteArray csv;
    };
    std::vector<Bulky> bulky;
    // The bullets must stay the first entry, because the scaling case takes its baseline from
    // bulky.front().
    bulky.push_back({{"PDF of 16 KB of bullets", "paint its lines", {}, {}}, DocModel::fromText("Bulky", bullets(16)), {}});
    bulky.push_back({{"PDF of a 7 KB table", "paint its rows", {}, {}}, DocModel::fromText("Bulky", tableRows(7)), {}});
    bulky.push_back({{"PDF of 0.5 MB of short lines", "paint its lines", {}, {}}, DocModel::fromText("Bulky", shortLines(512)), {}});
    bulky.push_back({{"report PDF of a 68 KB CSV", "paint its lines", {}, {}}, {}, csvOf(68)});
    CaseResult scaling{"PDF of 64 KB of bullets", "PDF of 16 KB of bullets", {}, {}};
    const DocModel moreBullets = DocModel::fromText(QStringLiteral("Bulky"), bullets(64));
    CaseResult openpyxlCase{"read 10 MB XLSX", "openpyxl read-only, same workbook", {}, {}};
    for (int run = 0; run < runs; ++run) {
        for (Bulky &b : bulky) {
            // Hides the outer list of the 50-page document, which the PDF baseline below still
            // uses. It is filled outside the timed calls.
            QStringList lines;
            if (b.csv.isEmpty()) {
                // Exactly one of the two appended lists has content: a block without rows gives
                // its text split at line breaks, and a table gives one joined line per row.
                for (const DocBlock &block : b.model.blocks)
                    lines << (block.rows.isEmpty() ? block.text.split(QLatin1Char('\n')) : QStringList())
                          << [&] {
                                 QStringList rows;
                                 for (const QStringList &row : block.rows)
                                     rows << row.join(QStringLiteral("   "));
                                 return rows;
                             }();
                b.result.operation.push_back(secondsOf([&] { writePdf(b.model); }));
            } else {
                lines = QString::fromUtf8(b.csv).split(QLatin1Char('\n'));
                // Times the full path from CSV bytes to PDF, not just the rendering.
                b.result.operation.push_back(secondsOf([&] {
                    const Workbook book = readWorkbook(b.csv, QStringLiteral("csv"));
                    sheetReport(book, analyseWorkbook(book), QStringLiteral("pdf"), QStringLiteral("big"));
                }));
            }
            b.result.baseline.push_back(secondsOf([&] { paintLines(lines); }));
        }
        scaling.baseline.push_back(secondsOf([&] { writePdf(bulky.front().model); }));
        scaling.operation.push_back(secondsOf([&] { writePdf(moreBullets); }));
        const double openpyxl = openpyxlSeconds(workbook);
        // Both times are added together or not at all, so the two lists stay paired. A failed
        // Python pass returns -1 and skips only this run's comparison.
        if (openpyxl > 0) {
            openpyxlCase.baseline.push_back(openpyxl);
            openpyxlCase.operation.push_back(secondsOf([&] { readWorkbook(workbook, QStringLiteral("xlsx")); }));
        }
        docxCase.baseline.push_back(secondsOf([&] {
            ZipWriter zip;
            zip.add(QStringLiteral("word/document.xml"), documentXml);
            zip.finish();
        }));
        docxCase.operation.push_back(secondsOf([&] { writeDocx(model); }));

        pdfCase.baseline.push_back(secondsOf([&] {
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setResolution(300);
            QPainter painter(&writer);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
            // Rounding up by one keeps the count at 50 pages or fewer: 1428 lines give 28 + 1 = 29
            // to a page, so 49 full pages and a last one of 7 lines.
            const int perPage = int(lines.size() / 50) + 1;
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0 && i % perPage == 0)
                    writer.newPage();
                painter.drawText(QPointF(100, 100 + (i % perPage) * 60), lines[i].left(90));
            }
        }));
        pdfCase.operation.push_back(secondsOf([&] {
            const QByteArray pdf = writePdf(model);
            // The shorter pattern also matches the page tree's "/Type /Pages", so those are
            // subtracted: 51 matches with one tree node make 50 pages. The value printed later
            // comes from the last run.
            pages = int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
        }));

        xlsxCase.baseline.push_back(secondsOf([&] {
            ZipArchive zip(workbook);
            for (const QString &name : zip.names())
                zip.read(name);
        }));
        xlsxCase.operation.push_back(secondsOf([&] { readWorkbook(workbook, QStringLiteral("xlsx")); }));

        csvCase.baseline.push_back(secondsOf([&] {
            qsizetype total = 0;
            for (const QByteArray &line : csv.split('\n'))
                total += QString::fromUtf8(line).size();
            Q_UNUSED(total);
        }));
        csvCase.operation.push_back(secondsOf([&] { readWorkbook(csv, QStringLiteral("csv")); }));

        analyseCase.baseline.push_back(secondsOf([&] {
            double sum = 0;
            // A plain split ignores quotes and breaks the note in two, but Amount is the third
            // field and comes before it. The heading converts to 0, and the empty piece after the
            // final newline fails the size check.
            for (const QByteArray &line : csv.split('\n')) {
                const QList<QByteArray> fields = line.split(',');
                if (fields.size() > 2)
                    sum += fields[2].toDouble();
            }
            Q_UNUSED(sum);
        }));
        analyseCase.operation.push_back(secondsOf([&] { analyseWorkbook(csvBook); }));
    }
    std::printf("PDF pages: %d\n", pages);
    quillory::bench::printHeader();
    for (const CaseResult *result : {&docxCase, &pdfCase, &xlsxCase, &csvCase, &analyseCase})
        result->print();
    for (const Bulky &b : bulky)
        b.result.print();
    scaling.print();
    // Empty when no run got a time from Python, in which case there is nothing to compare.
    if (!openpyxlCase.baseline.empty())
        openpyxlCase.print();
    else
        std::printf("openpyxl is not installed: no comparison with it\n");
    return 0;
}
