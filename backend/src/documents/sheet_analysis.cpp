/*
 * Computes per-column statistics for workbook sheets and renders them as plain text. The analysis
 * finds the header row, settles how the columns read typed text, sets totals rows aside, and only
 * then counts and sums what is left; later steps depend on the earlier ones. Row numbers kept in
 * the results start at 1, so they are lowered by one before they index the sheet's row list. The
 * two text functions recompute no statistics and work from the finished results, which therefore
 * have to be built first. A shared tolerance decides both whether a last row is a sum and whether
 * a stated total disagrees with the computed one.
 */
#include "sheet_analysis.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillory::backend {

namespace {

// Columns further right get no statistics, though their cells still count when a row is tested for
// being empty or for a totals label.
constexpr int kMaxColumns = 200;
constexpr int kMaxAnomaliesKept = 50;

// Interpolates linearly between the two nearest ranks; the input must already be sorted in
// ascending order. For 1, 2, 3, 10 and q = 0.25 the position is 0.75, which gives 1 + (2 - 1) *
// 0.75 = 1.75. An empty list gives 0.
double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty())
        return 0;
    const double position = q * double(sorted.size() - 1);
    const auto below = size_t(std::floor(position));
    // At q = 1 the position is the last index, so the upper neighbour is held there instead of
    // running past the end.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - double(below));
}

QString dateText(double serial)
{
    return SheetCell::ofDate(serial).text;
}

// For values that lie in the column itself, such as its minimum: a date column holds serial
// numbers, which have to be turned back into dates to be readable.
QString valueText(const ColumnStats &column, double value)
{
    return column.type == QLatin1String("date") ? dateText(value) : column.reading.withUnit(formatNumber(value));
}

QString numberText(const ColumnStats &column, double value)
{
    return column.reading.withUnit(formatNumber(value));
}

bool rowEmpty(const QList<SheetCell> &row)
{
    return std::all_of(row.begin(), row.end(), [](const SheetCell &c) { return c.isBlank(); });
}

// Matches at the start of the text only, and the word must end there: "Total 2020" and "Sub-total"
// match, while "Summary" does not because "sum" runs on into more letters.
bool totalLabel(const QString &text)
{
    static const QRegularExpression label(
        QStringLiteral("^\\s*(?:grand\\s+|sub[- ]?)?(?:totals?|sum|summe|gesamt|total general)\\b|^\\s*[Σ∑]"),
        QRegularExpression::CaseInsensitiveOption);
    return label.match(text).hasMatch();
}

bool subtotalLabel(const QString &text)
{
    return totalLabel(text) && text.trimmed().startsWith(QStringLiteral("sub"), Qt::CaseInsensitive);
}

bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= std::max(0.005 * std::fabs(b), 0.011);
}

// Reads a cell the way its column does, so typed text can come back as a number. A row shorter
// than c gives a default cell, and a column without a reading gives the cell unchanged.
SheetCell readAt(const QList<SheetCell> &row, int c, const QList<ColumnReading> &readings)
{
    if (c >= row.size())
        return {};
    return c < readings.size() ? readings[c].read(row[c]) : row[c];
}

// Rows of totals: a label such as "Total" or "Subtotal" in a text cell, or, for the last row,
// every number equal to the sum of its column above (from the last totals row on).
QList<int> totalRowsOf(const Sheet &sheet, const QList<int> &rows, const QList<ColumnReading> &readings)
{
    QList<int> totals;
    for (const int rowNumber : rows) {
        const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
        // The label must still be text after the column's reading is applied. One match settles
        // the row, and the break keeps its number from being listed twice.
        for (int c = 0; c < row.size(); ++c)
            if (row[c].kind == SheetCell::Kind::text && totalLabel(row[c].text)
                && readAt(row, c, readings).kind == SheetCell::Kind::text) {
                totals << rowNumber;
                break;
            }
    }
    // The sum test needs the last row plus at least two above it. The size check also comes first
    // so that last() is not called on an empty list.
    if (rows.size() < 3 || totals.contains(rows.last()))
        return totals;
    const QList<SheetCell> &last = sheet.rows[rows.last() - 1];
    int compared = 0;
    bool allEqual = true;
    for (int c = 0; c < last.size() && allEqual; ++c) {
        const SheetCell cell = readAt(last, c, readings);
        if (cell.kind != SheetCell::Kind::number)
            continue;
        long double sum = 0;
        int counted = 0;
        // Walks upward and stops at the nearest totals row, so amounts already covered by a
        // subtotal are not added again. With 10, 20, Subtotal 30, 5, 7 and a last row of 12, only
        // 7 and 5 are added, and 12 matches.
        for (qsizetype i = rows.size() - 2; i >= 0 && !totals.contains(rows[i]); --i) {
            const SheetCell above = readAt(sheet.rows[rows[i] - 1], c, readings);
            if (above.kind == SheetCell::Kind::number) {
                sum += above.number;
                ++counted;
            }
        }
        // With a single number above, a plain repeat of it would look like a sum, so such a column
        // has no say.
        if (counted < 2)
            continue;
        ++compared;
        allEqual = nearlyEqual(cell.number, double(sum));
    }
    // One column that disagrees is enough to keep the row as data. Without the check on compared,
    // a last row with no usable numbers would pass as a totals row.
    if (compared > 0 && allEqual)
        totals << rows.last();
    return totals;
}

QString totalsLine(const SheetStats &sheet)
{
    QStringList rows;
    for (const int row : sheet.totalRows)
        rows << QString::number(row);
    return (sheet.totalRows.size() == 1 ? QStringLiteral("Row %1 holds totals and is not counted as data.")
                                        : QStringLiteral("Rows %1 hold totals and are not counted as data."))
        .arg(rows.join(QStringLiteral(", ")));
}

} // namespace

// Gives two decimals from 1000 up and four below, then drops trailing zeros: 1234.5 becomes
// "1234.50" and then "1234.5", and 12 becomes "12.0000" and then "12". Very large and very small
// values switch to six significant digits, because fixed decimals would be unwieldy or show only
// zeros.
QString formatNumber(double value)
{
    if (std::fabs(value) >= 1e15 || (value != 0 && std::fabs(value) < 1e-6))
        return QString::number(value, 'g', 6);
    QString text = QString::number(value, 'f', std::fabs(value) >= 1000 ? 2 : 4);
    // Zeros are stripped only behind a decimal point; otherwise 100 could shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative such as -0.00001 rounds to "-0.0000" and is stripped down to "-0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Returns one entry per sheet, in workbook order. A sheet without filled cells keeps its place
// with just its name set.
QList<SheetStats> analyseWorkbook(const Workbook &workbook)
{
    QList<SheetStats> result;
    for (const Sheet &sheet : workbook.sheets) {
        SheetStats stats;
        stats.name = sheet.name;
        int first = 0;
        while (first < sheet.rows.size() && rowEmpty(sheet.rows[first]))
            ++first;
        if (first >= sheet.rows.size()) {
            result.append(stats);
            continue;
        }
        const QList<SheetCell> &top = sheet.rows[first];
        // Blank cells do not stop the first filled row from being a header, but one number or date
        // does.
        const bool topIsText = std::all_of(
            top.begin(), top.end(), [](const SheetCell &c) { return c.isBlank() || c.kind == SheetCell::Kind::text; });
        const bool hasBelow = first + 1 < sheet.rows.size();
        // A lone text row is kept as data, since a header needs something below it. dataStart is
        // an index from 0, while headerRow is a row number from 1, with 0 meaning no header.
        const int dataStart = topIsText && hasBelow ? first + 1 : first;
        stats.headerRow = dataStart > first ? first + 1 : 0;
        int width = 0;
        for (int r = first; r < sheet.rows.size(); ++r)
            width = std::max(width, int(sheet.rows[r].size()));
        width = std::min(width, kMaxColumns);
        QList<int> filledRows;
        for (int r = dataStart; r < sheet.rows.size(); ++r)
            if (!rowEmpty(sheet.rows[r]))
                filledRows.append(r + 1);
        // How each column reads its typed text, from (a sample of) its text cells.
        QList<ColumnReading> readings;
        // Totals labels are left out of the sample so that a "Total" beneath typed amounts does
        // not influence how the column is read. This runs before the totals search, which needs
        // the readings.
        for (int c = 0; c < width; ++c) {
            QList<QString> texts;
            for (const int rowNumber : std::as_const(filledRows)) {
                const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
                if (c < row.size() && row[c].kind == SheetCell::Kind::text && !totalLabel(row[c].text)) {
                    texts << row[c].text;
                    if (texts.size() >= 2000)
                        break;
                }
            }
            readings << readingOf(texts);
        }
        // Totals rows must be known before the statistics are gathered, or their sums would be
        // counted a second time as data.
        stats.totalRows = totalRowsOf(sheet, filledRows, readings);
        for (const int rowNumber : std::as_const(filledRows))
            if (!stats.totalRows.contains(rowNumber))
                stats.dataRowNumbers.append(rowNumber);
        stats.dataRows = stats.dataRowNumbers.size();

        for (int c = 0; c < width; ++c) {
            ColumnStats column;
            column.letter = columnLetter(c);
            column.reading = readings.value(c);
            // The width comes from the widest row, so the header row may end before column c; such
            // columns are named by their letter.
            const QString header = stats.headerRow && c < top.size() ? top[c].display().trimmed() : QString();
            column.name = header.isEmpty() ? QStringLiteral("Column ") + column.letter : header;
            std::vector<double> values;
            std::vector<int> valueRows;
            qint64 numbers = 0, dates = 0, texts = 0, booleans = 0;
            QSet<QString> distinct;
            for (const int rowNumber : std::as_const(stats.dataRowNumbers)) {
                const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
                // A row that ends before this column counts as a blank here, so filled and blanks
                // together equal the number of data rows.
                if (c >= row.size() || row[c].isBlank()) {
                    ++column.blanks;
                    continue;
                }
                const SheetCell cell = column.read(row[c]);
                ++column.filled;
                // Bounds the memory used by long columns. The set stops growing at 100001 entries,
                // so that count means "more than 100000".
                if (distinct.size() <= 100000)
                    distinct.insert(cell.display());
                if (column.examples.size() < 3 && !column.examples.contains(cell.display()))
                    column.examples << cell.display().left(40);
                switch (cell.kind) {
                case SheetCell::Kind::number:
                    ++numbers;
                    values.push_back(cell.number);
                    // values and valueRows grow together, so the same index gives a value and the
                    // row it came from; the anomalies rely on this.
                    valueRows.push_back(rowNumber);
                    break;
                case SheetCell::Kind::date:
                    ++dates;
                    values.push_back(cell.number);
                    valueRows.push_back(rowNumber);
                    break;
                case SheetCell::Kind::boolean:
                    ++booleans;
                    break;
                default:
                    ++texts;
                }
            }
            column.distinct = distinct.size();
            // Tested first, because with nothing filled all the counters are 0 and the next test
            // would call the column a number column.
            if (column.filled == 0)
                column.type = QStringLiteral("empty");
            else if (numbers == column.filled)
                column.type = QStringLiteral("number");
            else if (dates == column.filled)
                column.type = QStringLiteral("date");
            else if (booleans == column.filled)
                column.type = QStringLiteral("boolean");
            else if (texts == column.filled)
                column.type = QStringLiteral("text");
            else
                column.type = QStringLiteral("mixed");
            // A mixed column is summed over its numbers only (dates stay out of it).
            if (column.type == QLatin1String("mixed") && dates > 0) {
                // The first pass put numbers and date serials into one list, so the numbers are
                // gathered again with their rows, and both lists are swapped to stay in step.
                std::vector<double> onlyNumbers;
                std::vector<int> onlyRows;
                for (const int rowNumber : std::as_const(stats.dataRowNumbers)) {
                    const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
                    const SheetCell cell = readAt(row, c, readings);
                    if (cell.kind == SheetCell::Kind::number) {
                        onlyNumbers.push_back(cell.number);
                        onlyRows.push_back(rowNumber);
                    }
                }
                values.swap(onlyNumbers);
                valueRows.swap(onlyRows);
            }
            column.numericCount = qint64(values.size());
            if (!values.empty()) {
                long double sum = 0;
                for (const double v : values)
                    sum += v;
                column.total = double(sum);
                column.mean = double(sum / values.size());
                long double squares = 0;
                for (const double v : values)
                    squares += (v - column.mean) * (v - column.mean);
                // Sample standard deviation, dividing by n - 1. For 1, 2, 3, 10 the mean is 4 and
                // the squares add up to 50, so the result is the root of 50 / 3, about 4.08. A
                // single value gives 0 instead of a division by zero.
                column.stddev = values.size() > 1 ? double(std::sqrt(squares / (values.size() - 1))) : 0;
                // Sorts a copy, because values has to keep its row order to match valueRows.
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                column.min = sorted.front();
                column.max = sorted.back();
                column.median = quantile(sorted, 0.5);
                column.q1 = quantile(sorted, 0.25);
                column.q3 = quantile(sorted, 0.75);
                const double iqr = column.q3 - column.q1;
                // For 1, 2, 3, 10 the quartiles are 1.75 and 4.75, so the range is 3 and the
                // fences are -2.75 and 9.25; 10 is then an anomaly.
                column.lowFence = column.q1 - 1.5 * iqr;
                column.highFence = column.q3 + 1.5 * iqr;
                // Below four values no anomalies are reported. The ones kept are the first in row
                // order, not the most extreme.
                if (values.size() >= 4) {
                    for (size_t i = 0; i < values.size() && column.anomalies.size() < kMaxAnomaliesKept; ++i)
                        if (values[i] < column.lowFence || values[i] > column.highFence)
                            column.anomalies.append({valueRows[i], values[i]});
                }
            }
            // What the sheet's own totals row says (the last one that is not a subtotal).
            for (qsizetype t = stats.totalRows.size() - 1; t >= 0 && column.hasNumbers(); --t) {
                const QList<SheetCell> &row = sheet.rows[stats.totalRows[t] - 1];
                // A subtotal label in any cell rules out the whole row, since its number covers
                // only part of the column.
                const bool subtotal = std::any_of(row.begin(), row.end(), [](const SheetCell &cell) {
                    return cell.kind == SheetCell::Kind::text && subtotalLabel(cell.text);
                });
                const SheetCell value = readAt(row, c, readings);
                // A totals row with no number in this column is passed over too, and the search
                // goes on to the one above.
                if (!subtotal && value.kind == SheetCell::Kind::number) {
                    column.hasStatedTotal = true;
                    column.statedTotal = value.number;
                    break;
                }
            }
            stats.columns.append(column);
        }
        result.append(stats);
    }
    return result;
}

// Describes the structure: types, fill counts, ranges and examples. stats should come from the
// same workbook, which is used here only for its format.
QString inspectionText(const Workbook &workbook, const QList<SheetStats> &stats)
{
    QStringList lines;
    lines << QStringLiteral("%1 with %2 sheet%3.")
                 .arg(workbook.format == QLatin1String("csv") ? QStringLiteral("CSV file") : QStringLiteral("Workbook"))
                 .arg(stats.size())
                 .arg(stats.size() == 1 ? QString() : QStringLiteral("s"));
    for (const SheetStats &sheet : stats) {
        lines << QString();
        lines << QStringLiteral("Sheet \"%1\": %2 data rows, %3 columns%4.")
                     .arg(sheet.name)
                     .arg(sheet.dataRows)
                     .arg(sheet.columns.size())
                     .arg(sheet.headerRow ? QStringLiteral(", headers in row %1").arg(sheet.headerRow)
                                          : QStringLiteral(", no header row"));
        if (!sheet.totalRows.isEmpty())
            lines << totalsLine(sheet);
        for (const ColumnStats &column : sheet.columns) {
            QString line = QStringLiteral("- %1 (column %2): %3, %4 filled, %5 blank")
                               .arg(column.name, column.letter, column.type)
                               .arg(column.filled)
                               .arg(column.blanks);
            if (column.type == QLatin1String("text") || column.type == QLatin1String("mixed"))
                line += QStringLiteral(", %1 distinct").arg(column.distinct);
            if (column.hasNumbers() || column.type == QLatin1String("date"))
                line +=
                    QStringLiteral(", from %1 to %2").arg(valueText(column, column.min), valueText(column, column.max));
            if (!column.examples.isEmpty())
                line += QStringLiteral("; e.g. ") + column.examples.join(QStringLiteral(", "));
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Reports the figures for number and date columns; text columns leave no line of their own.
QString analysisText(const QList<SheetStats> &stats)
{
    QStringList lines;
    for (const SheetStats &sheet : stats) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("Sheet \"%1\" (%2 data rows)").arg(sheet.name).arg(sheet.dataRows);
        if (!sheet.totalRows.isEmpty())
            lines << QStringLiteral("- ") + totalsLine(sheet);
        bool any = false;
        for (const ColumnStats &column : sheet.columns) {
            // Dates get only their range, because a sum or deviation of date serials would mean
            // nothing to a reader.
            if (column.type == QLatin1String("date")) {
                any = true;
                lines << QStringLiteral("- %1: dates from %2 to %3, %4 blank")
                             .arg(column.name, dateText(column.min), dateText(column.max))
                             .arg(column.blanks);
                continue;
            }
            if (!column.hasNumbers())
                continue;
            any = true;
            // The last placeholder is filled only for mixed columns, where it counts the filled
            // cells left out of the sums: 10 filled with 7 numbers gives "3 not numeric".
            lines << QStringLiteral("- %1: total %2, mean %3, median %4, standard deviation %5, min %6, max %7, "
                                    "%8 values, %9 blank%10")
                         .arg(column.name, numberText(column, column.total), numberText(column, column.mean),
                              numberText(column, column.median), numberText(column, column.stddev),
                              numberText(column, column.min), numberText(column, column.max))
                         .arg(column.numericCount)
                         .arg(column.blanks)
                         .arg(column.type == QLatin1String("mixed")
                                  ? QStringLiteral(", %1 not numeric").arg(column.filled - column.numericCount)
                                  : QString());
            // Uses the same tolerance as the totals search, so rounding is not reported: 1004
            // stated against 1000 computed stays silent, while 1010 is shown.
            if (column.hasStatedTotal && !nearlyEqual(column.statedTotal, column.total))
                lines << QStringLiteral("  The totals row says %1; the rows above add up to %2.")
                             .arg(numberText(column, column.statedTotal), numberText(column, column.total));
            if (!column.anomalies.isEmpty()) {
                QStringList items;
                // Lists ten at most; a longer list ends in "and more".
                for (const Anomaly &anomaly : column.anomalies.mid(0, 10))
                    items << QStringLiteral("row %1: %2").arg(anomaly.row).arg(numberText(column, anomaly.value));
                lines << QStringLiteral("  Anomalies outside %1 to %2 (1.5 IQR): %3%4")
                             .arg(formatNumber(column.lowFence), formatNumber(column.highFence),
                                  items.join(QStringLiteral("; ")),
                                  column.anomalies.size() > 10 ? QStringLiteral("; and more") : QString());
            }
        }
        // A date column sets the flag as well, so this line appears only when the sheet has
        // neither numbers nor dates to report.
        if (!any)
            lines << QStringLiteral("- No numeric columns.");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quillory::backend
