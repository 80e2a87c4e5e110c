/*
 * Turns the computed statistics into files to download: sheetReport writes a CSV or PDF report,
 * sheetCopy an xlsx copy with a findings sheet and flagged rows. Both build their tables from
 * statsHeader and statsRow, whose column order they rely on by position. The stats list must run
 * parallel to the workbook's sheets, since one index serves both. Row numbers in the statistics
 * are 1-based, so one is subtracted wherever they index a sheet's rows.
 */
#include "sheet_report.h"

#include "csv_writer.h"
#include "pdf_writer.h"
#include "api_error.h"
#include "xlsx_copy.h"
#include "xlsx_writer.h"

#include <QMap>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::backend {

namespace {

// The order must match statsRow. sheetReport picks columns from it by number, and sheetCopy takes
// those from index 3 on as possible numbers.
QStringList statsHeader()
{
    return {"Sheet", "Column", "Type",   "Filled",  "Blank", "Min",
            "Max",   "Mean",   "Median", "Std dev", "Total", "Anomalies"};
}

// One line of the statistics table as text. Figures are left blank for a column without numbers,
// so that its zero defaults don't read as results; a date column shows its smallest and largest
// serial as dates.
QStringList statsRow(const SheetStats &sheet, const ColumnStats &column)
{
    const bool numbers = column.hasNumbers();
    auto number = [&](double value) { return numbers ? formatNumber(value) : QString(); };
    return {sheet.name,
            column.name,
            column.type,
            QString::number(column.filled),
            QString::number(column.blanks),
            column.type == QLatin1String("date") ? SheetCell::ofDate(column.min).text : number(column.min),
            column.type == QLatin1String("date") ? SheetCell::ofDate(column.max).text : number(column.max),
            number(column.mean),
            number(column.median),
            number(column.stddev),
            number(column.total),
            QString::number(column.anomalies.size())};
}

// Draws one column's numbers as a bar chart. It needs the sheet as well as the statistics, because
// those hold totals and fences but not the single values. labelColumn is the column that names the
// bars, or -1 for row numbers.
QImage chart(const Sheet &sheet, const SheetStats &stats, const ColumnStats &column, int labelColumn)
{
    const qreal dpr = 3; // about 210 pixels per inch at the page's width
    // Drawing uses 470 × 250 units while the image holds 1410 × 750 pixels; the device pixel ratio
    // does the scaling, so the coordinates below are units.
    QImage image(QSize(470, 250) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    p.setFont(font);
    // The margins hold the rest: 40 on the left for the axis figures, 24 above for the title, 46
    // below for the bar labels.
    const QRectF plot(40, 24, 420, 180);

    // One bar per row, or the distribution in 20 bins when there are too many rows.
    struct Bar {
        QString label;
        double value;
        bool anomaly;
    };
    QList<Bar> bars;
    QSet<int> anomalyRows;
    for (const Anomaly &a : column.anomalies)
        anomalyRows.insert(a.row);
    // Finds the column's place in the statistics by its letter; that place is then used as the
    // cell index in the sheet's rows.
    int col = 0;
    for (int c = 0; c < stats.columns.size(); ++c)
        if (stats.columns[c].letter == column.letter)
            col = c;
    QString title;
    if (column.numericCount <= 40) {
        title = column.name + QStringLiteral(" by row");
        // Only data rows are walked, so header and totals rows get no bar.
        for (const int rowNumber : stats.dataRowNumbers) {
            const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
            // Rows end at their last cell, so a short one may not reach this column. The cell is
            // read through the column, so typed text that it takes as a number is drawn as well.
            const SheetCell value = col < row.size() ? column.read(row[col]) : SheetCell();
            if (value.kind != SheetCell::Kind::number)
                continue;
            const QString label =
                labelColumn >= 0 && labelColumn < row.size() ? row[labelColumn].display() : QString::number(rowNumber);
            bars.append({label.left(10), value.number, anomalyRows.contains(rowNumber)});
        }
    } else {
        title = QStringLiteral("Distribution of ") + column.name;
        const int bins = 20;
        // Example: from 0 to 100 a bin is 5 wide and 42 falls into bin 8. The maximum itself would
        // give 20, so it is held to the last bin, 19.
        const double width = (column.max - column.min) / bins;
        QList<int> counts(bins, 0);
        for (const int rowNumber : stats.dataRowNumbers) {
            const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
            const SheetCell value = col < row.size() ? column.read(row[col]) : SheetCell();
            if (value.kind == SheetCell::Kind::number) {
                // When all values are equal the width is 0; they go to bin 0 instead of being
                // divided by it.
                const int bin = width > 0 ? qBound(0, int((value.number - column.min) / width), bins - 1) : 0;
                ++counts[bin];
            }
        }
        for (int b = 0; b < bins; ++b) {
            const double from = column.min + b * width;
            // A bin is marked only when it lies wholly outside a fence: with a low fence of 10,
            // the bin from 0 to 5 is red, while one from 8 to 13 is not. Its label is its lower
            // edge.
            bars.append(
                {formatNumber(from), double(counts[b]), from + width < column.lowFence || from > column.highFence});
        }
    }
    p.setPen(QColor(0x1F, 0x38, 0x64));
    QFont bold = font;
    bold.setPixelSize(11);
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(0, 0, 470, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font);
    // Starting both at 0 keeps the zero line inside the plot, as the bars stand on it.
    double low = 0, high = 0;
    for (const Bar &bar : bars) {
        low = std::min(low, bar.value);
        high = std::max(high, bar.value);
    }
    // With no bars, or only zeros, the range would be 0 and yOf would divide by it.
    if (high - low <= 0)
        high = low + 1;
    // Screen y grows downwards, so low maps to the bottom edge, 204, and high to the top, 24. On a
    // scale from 0 to 10, 5 lands at 114.
    auto yOf = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };
    p.setPen(QColor(0xC8, 0xD1, 0xDC));
    for (int t = 0; t <= 4; ++t) {
        const double v = low + (high - low) * t / 4;
        p.drawLine(QPointF(plot.left(), yOf(v)), QPointF(plot.right(), yOf(v)));
        p.setPen(QColor(0x60, 0x6B, 0x78));
        p.drawText(QRectF(0, yOf(v) - 6, 36, 12), Qt::AlignRight | Qt::AlignVCenter, formatNumber(v));
        // The figures have a darker colour, so the pen is set back for the next grid line.
        p.setPen(QColor(0xC8, 0xD1, 0xDC));
    }
    const qreal slot = bars.isEmpty() ? plot.width() : plot.width() / bars.size();
    for (int i = 0; i < bars.size(); ++i) {
        const Bar &bar = bars[i];
        // A bar fills 70% of its slot, with 15% free on either side. Taking the smaller y as the
        // top and the absolute height lets a negative bar hang below the zero line.
        const QRectF rect(plot.left() + i * slot + slot * 0.15, std::min(yOf(bar.value), yOf(0)), slot * 0.7,
                          std::abs(yOf(bar.value) - yOf(0)));
        p.fillRect(rect, bar.anomaly ? QColor(0xD6, 0x45, 0x45) : QColor(0x2F, 0x6F, 0xED));
        // Beyond 20 bars the slots are too narrow for names; the 20 bins of a distribution still
        // get theirs.
        if (bars.size() <= 20) {
            p.setPen(QColor(0x3B, 0x42, 0x52));
            // Moving the origin under the bar makes the label turn about that point, and save and
            // restore keep the turn from reaching later bars. Labels slant once there are more
            // than 8.
            p.save();
            p.translate(plot.left() + i * slot + slot / 2, plot.bottom() + 4);
            p.rotate(bars.size() > 8 ? 35 : 0);
            p.drawText(QRectF(-slot, 0, 2 * slot, 12), Qt::AlignHCenter | Qt::AlignTop, bar.label);
            p.restore();
        }
    }
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace

RenderedFile sheetReport(const Workbook &workbook, const QList<SheetStats> &stats, const QString &format,
                         const QString &baseName)
{
    const QString name = safeFileName(baseName, QStringLiteral("analysis")) + QStringLiteral(" report");
    // Any other format falls through to the PDF.
    if (format == QLatin1String("csv")) {
        QList<QStringList> rows{statsHeader()};
        for (const SheetStats &sheet : stats)
            for (const ColumnStats &column : sheet.columns)
                rows.append(statsRow(sheet, column));
        // An empty record parts the two tables, which have different columns.
        rows.append(QStringList());
        rows.append({"Sheet", "Row", "Column", "Value", "Expected range"});
        for (const SheetStats &sheet : stats)
            for (const ColumnStats &column : sheet.columns)
                for (const Anomaly &anomaly : column.anomalies)
                    rows.append(
                        {sheet.name, QString::number(anomaly.row), column.name, formatNumber(anomaly.value),
                         formatNumber(column.lowFence) + QStringLiteral(" to ") + formatNumber(column.highFence)});
        RenderedFile file;
        file.data = writeCsv(rows);
        file.filename = name + QStringLiteral(".csv");
        file.contentType = contentTypeFor(QStringLiteral("csv"));
        return file;
    }
    DocModel model;
    model.title = baseName + QStringLiteral(": analysis");
    model.subject = QStringLiteral("Spreadsheet analysis");
    model.blocks.append({DocBlock::Kind::paragraph,
                         0,
                         0,
                         QStringLiteral("Computed from the uploaded file, which was not changed. Anomalies are values "
                                        "outside 1.5 times the interquartile range."),
                         {},
                         {}});
    for (int s = 0; s < stats.size(); ++s) {
        const SheetStats &sheet = stats[s];
        model.blocks.append({DocBlock::Kind::heading,
                             1,
                             0,
                             escapeInline(QStringLiteral("Sheet \"%1\" (%2 data rows)").arg(sheet.name).arg(sheet.dataRows)),
                             {},
                             {}});
        DocBlock table{DocBlock::Kind::table, 0, 0, {}, {}, {}};
        table.rows.append({"Column", "Type", "Filled", "Blank", "Min", "Max", "Mean", "Median", "Total"});
        int labelColumn = -1;
        // Points into stats, which outlives its use here.
        const ColumnStats *charted = nullptr;
        for (int c = 0; c < sheet.columns.size(); ++c) {
            const ColumnStats &column = sheet.columns[c];
            const QStringList row = statsRow(sheet, column);
            QStringList cells;
            // Leaves out the sheet name, which the heading gives, and the standard deviation and
            // anomaly count (indexes 0, 9 and 11). What remains must match the header row above.
            for (const int i : {1, 2, 3, 4, 5, 6, 7, 8, 10})
                cells << escapeInline(row[i]);
            table.rows.append(cells);
            // The first column with numbers is the one charted, and the first text column names
            // its bars.
            if (!charted && column.hasNumbers())
                charted = &column;
            if (labelColumn < 0 && column.type == QLatin1String("text"))
                labelColumn = c;
        }
        model.blocks.append(table);
        // Drawn only after all columns were seen, because the label column may stand to the right
        // of the charted one.
        if (charted) {
            DocBlock image{DocBlock::Kind::image, 0, 0, {}, {}, {}};
            image.image = chart(workbook.sheets[s], sheet, *charted, labelColumn);
            model.blocks.append(image);
        }
        for (const ColumnStats &column : sheet.columns)
            for (const Anomaly &anomaly : column.anomalies)
                model.blocks.append({DocBlock::Kind::bullet,
                                     0,
                                     0,
                                     QStringLiteral("%1, row %2: %3 (expected %4 to %5)")
                                         .arg(escapeInline(column.name))
                                         .arg(anomaly.row)
                                         .arg(formatNumber(anomaly.value), formatNumber(column.lowFence),
                                              formatNumber(column.highFence)),
                                     {},
                                     {}});
    }
    RenderedFile file;
    PdfInfo info;
    file.data = writePdf(model, &info);
    // writePdf reports through info whether it stopped early; the note then points to the CSV,
    // which has no such limit here.
    if (info.shortened)
        file.note = QStringLiteral("The report stops after %1 pages; the CSV findings hold every row.").arg(info.pages);
    file.filename = name + QStringLiteral(".pdf");
    file.contentType = contentTypeFor(QStringLiteral("pdf"));
    return file;
}

// Prepares two outputs in one pass: marks, for adding flags to the original file, and sheets, for
// writing the workbook anew from its values. Which one is used is settled at the end. Both get an
// entry for every sheet, flagged or not, so that positions stay aligned.
RenderedFile sheetCopy(const Workbook &workbook, const QList<SheetStats> &stats, const QString &baseName,
                       const QByteArray &original)
{
    QList<SheetMarks> marks;
    QList<XlsxSheet> sheets;
    XlsxSheet findings;
    findings.name = QStringLiteral("Findings");
    findings.boldRows.insert(0);
    QList<SheetCell> header;
    for (const QString &title : statsHeader())
        header.append(SheetCell::ofText(title));
    findings.rows.append(header);
    for (int s = 0; s < stats.size(); ++s) {
        const SheetStats &sheetStats = stats[s];
        XlsxSheet copy;
        copy.name = workbook.sheets[s].name;
        copy.rows = workbook.sheets[s].rows;
        // A row can be flagged by several columns; its notes are gathered here and later joined
        // with "; " into one cell.
        QMap<int, QStringList> notes; // 1-based row -> flags
        for (const ColumnStats &column : sheetStats.columns) {
            QList<SheetCell> row;
            const QStringList values = statsRow(sheetStats, column);
            for (int i = 0; i < values.size(); ++i) {
                bool ok = false;
                // statsRow gives text, so figures are turned back into numbers with the reports'
                // rounding. The first three values are names and types and stay text, so a column
                // called "2024" doesn't become a number. Dates and blanks fail to parse and stay
                // as they are.
                const double number = values[i].toDouble(&ok);
                row.append(ok && i >= 3 ? SheetCell::ofNumber(number) : SheetCell::ofText(values[i]));
            }
            findings.rows.append(row);
            for (const Anomaly &anomaly : column.anomalies)
                notes[anomaly.row] << QStringLiteral("%1 %2 is outside %3 to %4")
                                          .arg(column.name, formatNumber(anomaly.value), formatNumber(column.lowFence),
                                               formatNumber(column.highFence));
        }
        SheetMarks sheetMarks;
        // A sheet without anomalies gets no flag column.
        if (!notes.isEmpty()) {
            int width = 0;
            for (const QList<SheetCell> &row : copy.rows)
                width = std::max(width, int(row.size()));
            // The widest row's length is the first index free in every row, so a flag can't cover
            // data: with a widest row of 5 cells it goes to index 5, column F.
            sheetMarks.flagColumn = width;
            if (sheetStats.headerRow > 0)
                sheetMarks.notes.insert(sheetStats.headerRow - 1, QStringLiteral("Flag"));
            for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
                sheetMarks.notes.insert(it.key() - 1, it.value().join(QStringLiteral("; ")));
                sheetMarks.highlighted.insert(it.key() - 1);
            }
            if (sheetStats.headerRow > 0) {
                QList<SheetCell> &headerRow = copy.rows[sheetStats.headerRow - 1];
                // Pads a shorter row with empty cells, so that the flag lines up with the other
                // rows.
                headerRow.resize(width + 1);
                headerRow[width] = SheetCell::ofText(QStringLiteral("Flag"));
            }
            for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
                QList<SheetCell> &row = copy.rows[it.key() - 1];
                row.resize(width + 1);
                row[width] = SheetCell::ofText(it.value().join(QStringLiteral("; ")));
                copy.highlighted.insert(it.key() - 1);
            }
        }
        if (sheetStats.headerRow > 0)
            copy.boldRows.insert(sheetStats.headerRow - 1);
        sheets.append(copy);
        marks.append(sheetMarks);
    }
    RenderedFile file;
    // Marking needs the uploaded bytes and an xlsx file; a CSV has no workbook to mark.
    if (workbook.format == QLatin1String("xlsx") && !original.isEmpty()) {
        // Only an ApiError leads to the rewrite, and the note tells the user what that costs;
        // other exceptions pass on to the caller.
        try {
            file.data = markedWorkbookCopy(original, marks, findings);
        } catch (const ApiError &) {
            file.note = QStringLiteral("This workbook's parts could not be followed, so the copy was written anew from "
                                       "its values: formulas, number formats, column widths and charts of the "
                                       "original are not in it.");
        }
    }
    // Empty data means no marked copy was made: the source is CSV, no original was given, or
    // marking failed. The findings go in front only here, so that during the loop the sheets keep
    // the workbook's order.
    if (file.data.isEmpty()) {
        sheets.prepend(findings);
        file.data = writeXlsx(sheets);
    }
    file.filename = safeFileName(baseName, QStringLiteral("analysis")) + QStringLiteral(" (checked).xlsx");
    file.contentType = contentTypeFor(QStringLiteral("xlsx"));
    return file;
}

} // namespace quillory::backend
