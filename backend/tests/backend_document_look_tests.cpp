// The files we write, judged by their look as well as their text: PDFs through poppler
// (pdftotext's word boxes, pdfimages, pdffonts, pages rendered to PNG by pdftoppm), Word
// files through python-docx, CSV through Python's csv module. Charts must sit inside the
// page at print resolution, table cells must never split a number, list markers must not
// take a heading's size, inline marks must become formatting, and bulky documents must
// render in time that grows with their length.
#include "csv_writer.h"
#include "document_export.h"
#include "document_model.h"
#include "docx_writer.h"
#include "pdf_writer.h"
#include "pptx_writer.h"
#include "sheet_analysis.h"
#include "sheet_reader.h"
#include "sheet_report.h"
#include "zip_archive.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace quillory::backend;

namespace {

// One word of pdftotext's -bbox output, in points from the page's top left.
struct Word {
    int page = 0;
    QString text;
    QRectF box;
};

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(180000);
    if (process.exitCode() != 0)
        qWarning().noquote() << program << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<Word> wordsOf(const QString &pdf)
{
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    int page = 0;
    qsizetype at = 0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        page += int(html.mid(at, m.capturedStart() - at).count(QStringLiteral("<page ")));
        at = m.capturedStart();
        const QString text = m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.append({page, text,
                      QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

Word firstWord(const QList<Word> &words, const QString &text, int after = 0)
{
    for (int i = after; i < words.size(); ++i)
        if (words[i].text == text)
            return words[i];
    return {};
}

// pdfimages -list: page, width, height and horizontal resolution of every image.
struct PdfImage {
    int page = 0;
    int width = 0, height = 0;
    double ppi = 0;
};

QList<PdfImage> imagesOf(const QString &pdf)
{
    QList<PdfImage> images;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(' ');
        if (f.size() >= 14 && f[2] == QLatin1String("image"))
            images.append({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[12].toDouble()});
    }
    return images;
}

// Horizontal runs of the colour `rgb` (within a tolerance) along the image's rows: the
// most found on any one row.
int mostRunsOf(const QImage &image, QRgb rgb)
{
    auto near = [rgb](QRgb p) {
        return qAbs(qRed(p) - qRed(rgb)) < 40 && qAbs(qGreen(p) - qGreen(rgb)) < 40 && qAbs(qBlue(p) - qBlue(rgb)) < 40;
    };
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        int runs = 0;
        bool inside = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool hit = near(image.pixel(x, y));
            if (hit && !inside)
                ++runs;
            inside = hit;
        }
        most = qMax(most, runs);
    }
    return most;
}

QString salesCsv()
{
    return QStringLiteral("Region,Day,Amount,Units,Price,Cost,Margin,Note\n"
                          "North,2026-01-01,10486.5,120,87.39,8120.25,2366.25,first\n"
                          "South,2026-01-02,9875.25,113,87.39,7710.5,2164.75,\n"
                          "East,2026-01-03,11020.75,126,87.47,8540.1,2480.65,late\n"
                          "West,2026-01-04,10150,116,87.5,7890,2260,\n"
                          "Centre,2026-01-05,10890.4,125,87.12,8400.3,2490.1,checked\n"
                          "Coast,2026-01-06,31250.8,357,87.54,24100.6,7150.2,promotion\n");
}

} // namespace

class BackendDocumentLookTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportChartSitsInsideThePage();
    void tableCellsNeverSplitNumbers();
    void listMarkersTakeTheBodySize();
    void inlineMarksBecomeFormatting();
    void registersAreTablesInEveryFormat();
    void decksPassTheRulesAndPlaceTheirText();
    void wordFilesPassTheRules();
    void bulkyDocumentsRenderInLinearTime_data();
    void bulkyDocumentsRenderInLinearTime();

private:
    QString rulesOf(const QString &path);
    QString write(const QString &name, const QByteArray &data);
    QJsonValue readBack(const QString &kind, const QString &path);

    QTemporaryDir m_dir;
};

void BackendDocumentLookTests::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QUILLORY_KEEP_TEST_FILES=1 leaves the files behind for a look.
    if (qEnvironmentVariableIsSet("QUILLORY_KEEP_TEST_FILES")) {
        m_dir.setAutoRemove(false);
        qInfo().noquote() << "Files in" << m_dir.path();
    }
}

QString BackendDocumentLookTests::write(const QString &name, const QByteArray &data)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

QJsonValue BackendDocumentLookTests::readBack(const QString &kind, const QString &path)
{
    const QJsonDocument json = QJsonDocument::fromJson(
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_READ_BACK_SCRIPT), kind, path}).toUtf8());
    return json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
}

// The structural rules Office checks and other readers let pass: "" when all hold.
QString BackendDocumentLookTests::rulesOf(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLORY_OOXML_RULES_SCRIPT), path});
    python.waitForFinished(60000);
    const QString broken = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return python.exitCode() == 0 ? broken : broken + QStringLiteral(" (exit %1)").arg(python.exitCode());
}

void BackendDocumentLookTests::reportChartSitsInsideThePage()
{
    const Workbook workbook = readWorkbook(salesCsv().toUtf8(), QStringLiteral("csv"));
    const RenderedFile report =
        sheetReport(workbook, analyseWorkbook(workbook), QStringLiteral("pdf"), QStringLiteral("sales"));
    const QString pdf = write(QStringLiteral("report.pdf"), report.data);

    // One chart, whole on one page, at print resolution.
    const QList<PdfImage> images = imagesOf(pdf);
    QCOMPARE(images.size(), 1);
    QVERIFY2(images[0].ppi >= 150, qPrintable(QString::number(images[0].ppi)));
    const double widthInches = images[0].width / images[0].ppi;
    QVERIFY2(widthInches <= (210 - 40) / 25.4 + 0.01, qPrintable(QString::number(widthInches)));

    // The rendered page shows all six bars of the chart.
    const QString prefix = m_dir.filePath(QStringLiteral("report-page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                     QStringLiteral("-f"), QString::number(images[0].page), QStringLiteral("-l"),
                                     QString::number(images[0].page), pdf, prefix});
    const QStringList pngs = QDir(m_dir.path()).entryList({QStringLiteral("report-page*.png")});
    QCOMPARE(pngs.size(), 1);
    const QImage page(m_dir.filePath(pngs.first()));
    QVERIFY(!page.isNull());
    const int bars = mostRunsOf(page, qRgb(0x2F, 0x6F, 0xED)) + mostRunsOf(page, qRgb(0xD6, 0x45, 0x45));
    QVERIFY2(bars >= 6, qPrintable(QString::number(bars)));
}

void BackendDocumentLookTests::tableCellsNeverSplitNumbers()
{
    const Workbook workbook = readWorkbook(salesCsv().toUtf8(), QStringLiteral("csv"));
    const QList<SheetStats> stats = analyseWorkbook(workbook);
    const QString pdf = write(QStringLiteral("table.pdf"),
                              sheetReport(workbook, stats, QStringLiteral("pdf"), QStringLiteral("sales")).data);
    const QList<Word> words = wordsOf(pdf);
    QStringList texts;
    for (const Word &word : words)
        texts << word.text;
    // Every number and date of the nine-column table is one word on one line.
    QStringList expected{QStringLiteral("2026-01-01"), QStringLiteral("2026-01-06")};
    for (const ColumnStats &column : stats.first().columns)
        if (column.hasNumbers())
            expected << formatNumber(column.total) << formatNumber(column.min) << formatNumber(column.max);
    for (const QString &value : expected)
        QVERIFY2(texts.contains(value), qPrintable(value + " in " + texts.join(' ')));
    // And the table lies inside the page's margins.
    const double pageWidth = 595.3;
    for (const Word &word : words)
        QVERIFY2(word.box.left() >= 20 / 25.4 * 72 - 1 && word.box.right() <= pageWidth - 20 / 25.4 * 72 + 1,
                 qPrintable(word.text));

    // The same nine columns in a Word file, as LibreOffice lays them out.
    DocModel model;
    model.title = QStringLiteral("Findings");
    DocBlock table{DocBlock::Kind::table, 0, 0, {}, {{"Column", "Type", "Filled", "Blank", "Min", "Max", "Mean", "Median", "Total"}}, {}};
    for (const ColumnStats &column : stats.first().columns) {
        const bool date = column.type == QLatin1String("date");
        auto number = [&](double value) {
            return date ? SheetCell::ofDate(value).text : column.hasNumbers() ? formatNumber(value) : QString();
        };
        table.rows.append({column.name, column.type, QString::number(column.filled), QString::number(column.blanks),
                           number(column.min), number(column.max), number(column.mean), number(column.median),
                           date ? QString() : number(column.total)});
    }
    model.blocks.append(table);
    const QString docx = write(QStringLiteral("table.docx"), writeDocx(model));
    run(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + m_dir.path() + "/lo-profile",
                                    "--headless", "--convert-to", "pdf", "--outdir", m_dir.filePath("word"), docx});
    QStringList wordTexts;
    for (const Word &word : wordsOf(m_dir.filePath(QStringLiteral("word/table.pdf"))))
        wordTexts << word.text;
    QVERIFY(!wordTexts.isEmpty());
    for (const QString &value : expected)
        QVERIFY2(wordTexts.contains(value), qPrintable(value + " in " + wordTexts.join(' ')));
}

void BackendDocumentLookTests::listMarkersTakeTheBodySize()
{
    const DocModel model = DocModel::fromText(
        QStringLiteral("Plan"), QStringLiteral("# Goals\n- first point\n- second point\n\n## Steps\n1. step one\n"
                                               "2. step two\n\n### Check\n- [ ] tick this\n"));
    const QList<Word> words = wordsOf(write(QStringLiteral("lists.pdf"), writePdf(model)));
    const Word heading = firstWord(words, QStringLiteral("Goals"));
    const Word body = firstWord(words, QStringLiteral("first"));
    QVERIFY(body.box.height() > 0);
    QVERIFY(heading.box.height() > body.box.height() * 1.2);
    for (const QString &marker : {QStringLiteral("•"), QStringLiteral("1."), QStringLiteral("☐")}) {
        const Word mark = firstWord(words, marker);
        QVERIFY2(!mark.text.isEmpty(), qPrintable(marker));
        QVERIFY2(qAbs(mark.box.height() - body.box.height()) < 0.6,
                 qPrintable(QStringLiteral("%1: %2 against %3").arg(marker).arg(mark.box.height()).arg(body.box.height())));
    }
    // One marker per item: a checklist line carries no second box.
    int boxes = 0;
    for (const Word &word : words)
        boxes += word.text.count(QStringLiteral("☐"));
    QCOMPARE(boxes, 1);
}

void BackendDocumentLookTests::inlineMarksBecomeFormatting()
{
    const QString text = QStringLiteral("Pay **now** and *soon*, see [the guide](https://example.com/guide) "
                                        "or [this](javascript:alert(1)). Keep 5 * 3 and snake_case_name.\n\n"
                                        "| Item | Note |\n|---|---|\n| Bolts | **urgent** |\n");
    const DocModel model = DocModel::fromText(QStringLiteral("Marks"), text);

    // Word: real bold, italic and an external link; the unsafe address is text only.
    const QJsonObject doc = readBack(QStringLiteral("docx"), write(QStringLiteral("marks.docx"), writeDocx(model))).toObject();
    QJsonObject paragraph;
    for (const QJsonValue &p : doc.value("paragraphs").toArray())
        if (p.toObject().value("text").toString().startsWith("Pay"))
            paragraph = p.toObject();
    QCOMPARE(paragraph.value("text").toString(),
             QStringLiteral("Pay now and soon, see the guide or this (javascript:alert(1)). Keep 5 * 3 and "
                            "snake_case_name."));
    QSet<QString> bold, italic;
    for (const QJsonValue &r : paragraph.value("runs").toArray()) {
        if (r.toObject().value("bold").toBool())
            bold.insert(r.toObject().value("text").toString());
        if (r.toObject().value("italic").toBool())
            italic.insert(r.toObject().value("text").toString());
    }
    QCOMPARE(bold, QSet<QString>{QStringLiteral("now")});
    QCOMPARE(italic, QSet<QString>{QStringLiteral("soon")});
    const QJsonArray links = paragraph.value("links").toArray();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].toObject().value("text").toString(), QStringLiteral("the guide"));
    QCOMPARE(links[0].toObject().value("target").toString(), QStringLiteral("https://example.com/guide"));
    QVERIFY(links[0].toObject().value("external").toBool());
    QCOMPARE(doc.value("tables").toArray()[0].toArray()[1].toArray()[1].toString(), QStringLiteral("urgent"));

    // PDF: no marks left, and the bold and italic faces are in the file.
    const QString pdf = write(QStringLiteral("marks.pdf"), writePdf(model));
    const QString read = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
    QVERIFY2(read.contains(QStringLiteral("Pay now and soon, see the guide or this (javascript:alert(1))")), qPrintable(read));
    QVERIFY2(!read.contains(QStringLiteral("**")), qPrintable(read));
    // The link is a link to the safe address only.
    const QString urls = run(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), pdf});
    QVERIFY2(urls.contains(QStringLiteral("https://example.com/guide")) && !urls.contains(QStringLiteral("javascript")),
             qPrintable(urls));
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    QVERIFY2(fonts.contains(QStringLiteral("Bold")) && fonts.contains(QStringLiteral("Oblique")), qPrintable(fonts));

    // CSV: the text as a reader sees it.
    const QJsonArray rows =
        readBack(QStringLiteral("csv"), write(QStringLiteral("marks.csv"), writeCsv(model.toRows()))).toArray();
    QVERIFY(QJsonDocument(rows).toJson().contains("see the guide (https://example.com/guide)"));
    QVERIFY(!QJsonDocument(rows).toJson().contains("**"));
}

void BackendDocumentLookTests::registersAreTablesInEveryFormat()
{
    const QStringList header{QStringLiteral("Action"), QStringLiteral("Owner"), QStringLiteral("Due")};
    const QJsonArray expected{QJsonArray{"Action", "Owner", "Due"}, QJsonArray{"Send the slides", "Ana", "Friday"},
                              QJsonArray{"Book the room", "Ben", "2026-02-01"}};
    // As the register prompt asks for it, with and without the header line, as bullets too.
    for (const QString &register_ :
         {QStringLiteral("Action | Owner | Due\nSend the slides | Ana | Friday\nBook the room | Ben | 2026-02-01\n"),
          QStringLiteral("Send the slides | Ana | Friday\nBook the room | Ben | 2026-02-01\n\nMissing: budget owner"),
          QStringLiteral("- Send the slides | Ana | Friday\n- Book the room | Ben | 2026-02-01\n")}) {
        const DocModel model = DocModel::fromText(QStringLiteral("Action register"), register_, header);
        const QJsonArray csv =
            readBack(QStringLiteral("csv"), write(QStringLiteral("register.csv"), writeCsv(model.toRows()))).toArray();
        QCOMPARE(QJsonArray::fromVariantList(csv.toVariantList().mid(0, 3)), expected);
        if (register_.contains(QStringLiteral("Missing")))
            QCOMPARE(csv.last().toArray(), (QJsonArray{"Missing: budget owner"}));
        const QJsonObject doc =
            readBack(QStringLiteral("docx"), write(QStringLiteral("register.docx"), writeDocx(model))).toObject();
        QCOMPARE(doc.value("tables").toArray().first().toArray(), expected);
    }

    // Minutes keep every table and every item in CSV.
    const DocModel minutes = DocModel::fromText(
        QStringLiteral("Minutes"),
        QStringLiteral("## Decisions\n- Ship in March\n\n## Actions\n| Action | Owner |\n|---|---|\n| Call Ana | Ben |\n\n"
                       "## Risks\n| Risk | Level |\n|---|---|\n| Supplier late | high |\n"));
    const QJsonArray csv =
        readBack(QStringLiteral("csv"), write(QStringLiteral("minutes.csv"), writeCsv(minutes.toRows()))).toArray();
    QCOMPARE(csv, (QJsonArray{QJsonArray{"Section", "Item"}, QJsonArray{"Decisions", "Ship in March"},
                              QJsonArray{"Actions", "Action", "Owner"}, QJsonArray{"Actions", "Call Ana", "Ben"},
                              QJsonArray{"Risks", "Risk", "Level"}, QJsonArray{"Risks", "Supplier late", "high"}}));
}

void BackendDocumentLookTests::decksPassTheRulesAndPlaceTheirText()
{
    const QString outline = QStringLiteral("# Kick-off\n- Why we **start**\n  - budget approved\n"
                                           "- See [the plan](https://example.com/plan)\nNotes: Thank the sponsor.\n"
                                           "# Plan\n- Design in March\n- Build in April\n");
    const QString path = write(QStringLiteral("deck.pptx"),
                               writePptx(QStringLiteral("Project Ярко"), parseOutline(outline), QStringLiteral("ocean")));
    QCOMPARE(rulesOf(path), QString());
    // The check itself catches what PowerPoint repairs: an empty text body, a missing part.
    {
        ZipArchive deck(writePptx(QStringLiteral("Broken"), parseOutline(outline), QStringLiteral("ocean")));
        ZipWriter broken;
        for (const QString &name : deck.names()) {
            QByteArray data = deck.read(name);
            if (name == QLatin1String("ppt/slides/slide2.xml"))
                data.replace("<a:p><a:endParaRPr lang=\"en-US\"/></a:p>", "");
            if (name == QLatin1String("ppt/_rels/presentation.xml.rels"))
                data.replace("presProps.xml", "missing.xml");
            broken.add(name, data);
        }
        const QString found = rulesOf(write(QStringLiteral("broken.pptx"), broken.finish()));
        QVERIFY2(found.contains(QStringLiteral("a text body without a:p")) && found.contains(QStringLiteral("missing.xml")),
                 qPrintable(found));
    }

    run(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + m_dir.path() + "/lo-profile",
                                    "--headless", "--convert-to", "pdf", "--outdir", m_dir.path(), path});
    const QList<Word> words = wordsOf(m_dir.filePath(QStringLiteral("deck.pdf")));
    QVERIFY(!words.isEmpty());
    QStringList titlePage, firstSlide;
    for (const Word &word : words)
        (word.page == 1 ? titlePage : word.page == 2 ? firstSlide : titlePage) << word.text;
    // The title slide holds the deck's title only, not the first slide's.
    QVERIFY2(titlePage.contains(QStringLiteral("Ярко")) && !titlePage.contains(QStringLiteral("Kick-off")),
             qPrintable(titlePage.join(' ')));
    // Marks are formatting, not characters.
    QVERIFY2(firstSlide.contains(QStringLiteral("start")) && !firstSlide.join(' ').contains(QStringLiteral("**")),
             qPrintable(firstSlide.join(' ')));
    // The points sit in the body area rather than its top edge, and the slide shows its
    // number at the foot (a 16:9 slide is 540 points tall).
    const Word why = firstWord(words, QStringLiteral("Why"));
    QVERIFY2(why.page == 2 && why.box.top() > 540 * 0.3, qPrintable(QString::number(why.box.top())));
    bool numbered = false;
    for (const Word &word : words)
        numbered = numbered || (word.page == 2 && word.text == QLatin1String("2") && word.box.top() > 540 * 0.85);
    QVERIFY(numbered);
}

void BackendDocumentLookTests::wordFilesPassTheRules()
{
    const DocModel model = DocModel::fromText(
        QStringLiteral("Rules"), QStringLiteral("# Part\n- a [link](https://example.com)\n1. one\n- [ ] box\n\n"
                                                "| A | B |\n|---|---|\n| 1 | |\n"));
    QCOMPARE(rulesOf(write(QStringLiteral("rules.docx"), writeDocx(model))), QString());
    const Workbook workbook = readWorkbook(salesCsv().toUtf8(), QStringLiteral("csv"));
    QCOMPARE(rulesOf(write(QStringLiteral("copy.xlsx"),
                           sheetCopy(workbook, analyseWorkbook(workbook), QStringLiteral("sales")).data)),
             QString());
}

void BackendDocumentLookTests::bulkyDocumentsRenderInLinearTime_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("16 KB of bullets") << "bullets";
    QTest::newRow("7 KB table") << "table";
    QTest::newRow("0.5 MB of short lines") << "lines";
    QTest::newRow("report of a 68 KB CSV") << "sheet";
    QTest::newRow("a 200 KB paragraph of stray marks") << "marks";
}

void BackendDocumentLookTests::bulkyDocumentsRenderInLinearTime()
{
    QFETCH(QString, kind);
    QString text;
    QElapsedTimer timer;
    QByteArray pdf;
    PdfInfo info;
    if (kind == QLatin1String("sheet")) {
        QString csv = QStringLiteral("Region,Day,Amount,Units,Note\n");
        for (int i = 0; csv.size() < 68 * 1024; ++i)
            csv += QStringLiteral("Region %1,2026-%2-%3,%4.25,%5,note %6\n")
                       .arg(i % 7)
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                       .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                       .arg(1000 + (i * 37) % 900)
                       .arg(i % 50)
                       .arg(i);
        timer.start();
        const Workbook workbook = readWorkbook(csv.toUtf8(), QStringLiteral("csv"));
        pdf = sheetReport(workbook, analyseWorkbook(workbook), QStringLiteral("pdf"), QStringLiteral("big")).data;
    } else {
        if (kind == QLatin1String("bullets"))
            for (int i = 0; text.size() < 16 * 1024; ++i)
                text += QStringLiteral("- Point %1 of the long list, with a few words\n").arg(i);
        else if (kind == QLatin1String("marks"))
            for (int i = 0; text.size() < 200 * 1024; ++i)
                text += QStringLiteral("*a [b _c **d ");
        else if (kind == QLatin1String("table"))
            for (int i = 0; text.size() < 7 * 1024; ++i)
                text += QStringLiteral("| Row %1 | Owner %2 | 2026-01-%3 | %4 |\n").arg(i).arg(i % 9).arg(1 + i % 28).arg(i * 13);
        else
            for (int i = 0; text.size() < 512 * 1024; ++i)
                text += QStringLiteral("line %1\n").arg(i);
        timer.start();
        pdf = writePdf(DocModel::fromText(QStringLiteral("Bulky"), text), &info);
    }
    const qint64 ms = timer.elapsed();
    // The quadratic writer took 20 s to over ten minutes here; bench/documents compares the
    // time with painting the same lines.
    QVERIFY2(ms < 20000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    const QString read = run(QStringLiteral("pdftotext"), {write(kind + QStringLiteral(".pdf"), pdf), QStringLiteral("-")});
    if (kind == QLatin1String("lines")) {
        // More pages than the ceiling: the file says where it stopped.
        QVERIFY(info.shortened);
        QCOMPARE(info.pages, kMaxPdfPages);
        QVERIFY(read.contains(QStringLiteral("Shortened: the document goes on beyond %1 pages.").arg(kMaxPdfPages)));
    } else if (kind != QLatin1String("sheet")) {
        QVERIFY(!info.shortened);
        QVERIFY(read.contains(QStringLiteral("Page %1 of %1").arg(info.pages)));
    }
}

QTEST_MAIN(BackendDocumentLookTests)
#include "backend_document_look_tests.moc"
