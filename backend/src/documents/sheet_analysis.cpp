/*
 * Turns a parsed workbook into per-column statistics and renders them as plain text. One pass over
 * each sheet finds the header row, lists the data rows that are not blank, classifies each column
 * by its cell kinds and computes totals, quartiles and outliers. The two text functions do no
 * calculation on the cells: they format the gathered statistics, so the analysis has to run first.
 * One describes the layout of the sheets, the other reports the figures. Row numbers in the
 * results count from 1, while the row lists are indexed from 0.
 */
#include "sheet_analysis.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillory::backend {

namespace {

constexpr int kMaxColumns = 200;
constexpr int kMaxAnomaliesKept = 50;

// Interpolates linearly between the two nearest ranks. The input must be sorted ascending and q
// must lie between 0 and 1. For 1, 2, 3, 4 and q 0.25 the position is 0.75, so the result is 1 +
// (2 - 1) * 0.75 = 1.75. An empty list gives 0.
double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty())
        return 0;
    const double position = q * double(sorted.size() - 1);
    const auto below = size_t(std::floor(position));
    // Clamped because q = 1, or a single value, puts the lower rank on the last element already,
    // and the next index would be out of range.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - double(below));
}

QString dateText(double serial)
{
    return SheetCell::ofDate(serial).text;
}

// Date columns keep their serial numbers in the same double fields as plain numbers, so the column
// type decides how a value is written.
QString valueText(const ColumnStats &column, double value)
{
    return column.type == QLatin1String("date") ? dateText(value) : formatNumber(value);
}

} // namespace

// Writes a number in short form: two decimals from 1000 upwards, four below, without trailing
// zeros. So 1234.5 becomes "1234.50" and then "1234.5", and 2 becomes "2.0000" and then "2". Very
// large and very small magnitudes use six significant digits, possibly with an exponent.
QString formatNumber(double value)
{
    if (std::fabs(value) >= 1e15 || (value != 0 && std::fabs(value) < 1e-6))
        return QString::number(value, 'g', 6);
    QString text = QString::number(value, 'f', std::fabs(value) >= 1000 ? 2 : 4);
    // Zeros are trimmed only after a decimal point, otherwise 100 could shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative such as -0.00001 rounds to "-0.0000", which the trimming reduces to "-0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Returns one entry per sheet, in workbook order.
QList<SheetStats> analyseWorkbook(const Workbook &workbook)
{
    QList<SheetStats> result;
    for (const Sheet &sheet : workbook.sheets) {
        SheetStats stats;
        stats.name = sheet.name;
        int first = 0;
        auto rowEmpty = [](const QList<SheetCell> &row) {
            return std::all_of(row.begin(), row.end(), [](const SheetCell &c) { return c.isBlank(); });
        };
        while (first < sheet.rows.size() && rowEmpty(sheet.rows[first]))
            ++first;
        // A sheet with nothing but blank rows still gets an entry, with its name and no columns.
        if (first >= sheet.rows.size()) {
            result.append(stats);
            continue;
        }
        const QList<SheetCell> &top = sheet.rows[first];
        // The first row that is not blank counts as a header if it holds only text and blanks and
        // another row follows it. A lone text row is therefore data. With row 1 blank and headers
        // in row 2, first is 1, dataStart is 2 and headerRow is 2; a headerRow of 0 means there is
        // none.
        const bool topIsText = std::all_of(
            top.begin(), top.end(), [](const SheetCell &c) { return c.isBlank() || c.kind == SheetCell::Kind::text; });
        const bool hasBelow = first + 1 < sheet.rows.size();
        const int dataStart = topIsText && hasBelow ? first + 1 : first;
        stats.headerRow = dataStart > first ? first + 1 : 0;
        int width = 0;
        // Rows may differ in length, so the widest one, header included, sets the column count
        // before the cap.
        for (int r = first; r < sheet.rows.size(); ++r)
            width = std::max(width, int(sheet.rows[r].size()));
        width = std::min(width, kMaxColumns);
        // Blank rows are skipped but the remaining ones keep their position in the sheet, so a
        // reported row number can be looked up there.
        for (int r = dataStart; r < sheet.rows.size(); ++r)
            if (!rowEmpty(sheet.rows[r]))
                stats.dataRowNumbers.append(r + 1);
        stats.dataRows = stats.dataRowNumbers.size();

        for (int c = 0; c < width; ++c) {
            ColumnStats column;
            column.letter = columnLetter(c);
            const QString header = stats.headerRow && c < top.size() ? top[c].display().trimmed() : QString();
            column.name = header.isEmpty() ? QStringLiteral("Column ") + column.letter : header;
            std::vector<double> values;
            // Runs parallel to values: entry i is the sheet row that values[i] came from. Both
            // must be filled and replaced together.
            std::vector<int> valueRows;
            qint64 numbers = 0, dates = 0, texts = 0, booleans = 0;
            QSet<QString> distinct;
            for (const int rowNumber : std::as_const(stats.dataRowNumbers)) {
                const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
                // A row that ends before this column counts as blank here, so filled plus blanks
                // equals the number of data rows.
                if (c >= row.size() || row[c].isBlank()) {
                    ++column.blanks;
                    continue;
                }
                const SheetCell &cell = row[c];
                ++column.filled;
                // Bounds the memory for long columns: the set stops growing at 100001 entries, and
                // the distinct count stops with it.
                if (distinct.size() <= 100000)
                    distinct.insert(cell.display());
                if (column.examples.size() < 3 && !column.examples.contains(cell.display()))
                    column.examples << cell.display().left(40);
                switch (cell.kind) {
                case SheetCell::Kind::number:
                    ++numbers;
                    values.push_back(cell.number);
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
            // The empty test has to come first, because with no filled cells every counter is 0
            // and would equal filled.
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
                // Values holds date serials as well at this point, and adding those to amounts
                // would make the total meaningless. Both lists are rebuilt from the number cells;
                // if the column has only dates and text, they end up empty and no statistics are
                // computed.
                std::vector<double> onlyNumbers;
                std::vector<int> onlyRows;
                for (const int rowNumber : std::as_const(stats.dataRowNumbers)) {
                    const QList<SheetCell> &row = sheet.rows[rowNumber - 1];
                    if (c < row.size() && row[c].kind == SheetCell::Kind::number) {
                        onlyNumbers.push_back(row[c].number);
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
                // Sample deviation, dividing by n - 1: for 2, 4, 6 the squares add up to 8, and
                // the root of 8 / 2 is 2. A single value would divide by zero, so it gets 0.
                column.stddev = values.size() > 1 ? double(std::sqrt(squares / (values.size() - 1))) : 0;
                // Sorts a copy, since values must stay in row order to match valueRows.
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                column.min = sorted.front();
                column.max = sorted.back();
                column.median = quantile(sorted, 0.5);
                column.q1 = quantile(sorted, 0.25);
                column.q3 = quantile(sorted, 0.75);
                const double iqr = column.q3 - column.q1;
                column.lowFence = column.q1 - 1.5 * iqr;
                column.highFence = column.q3 + 1.5 * iqr;
                // Fewer than four values are not checked for outliers. For 1, 2, 3, 4, 100 the
                // quartiles are 2 and 4, the fences -1 and 7, and only 100 is kept. A value
                // exactly on a fence is not an anomaly.
                if (values.size() >= 4) {
                    for (size_t i = 0; i < values.size() && column.anomalies.size() < kMaxAnomaliesKept; ++i)
                        if (values[i] < column.lowFence || values[i] > column.highFence)
                            column.anomalies.append({valueRows[i], values[i]});
                }
            }
            stats.columns.append(column);
        }
        result.append(stats);
    }
    return result;
}

// Takes only the file format from the workbook; everything else comes from stats, which should be
// the analysis of that same workbook.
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

// Reports figures for columns with numbers and the range for date columns; other columns are left
// out.
QString analysisText(const QList<SheetStats> &stats)
{
    QStringList lines;
    for (const SheetStats &sheet : stats) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("Sheet \"%1\" (%2 data rows)").arg(sheet.name).arg(sheet.dataRows);
        bool any = false;
        for (const ColumnStats &column : sheet.columns) {
            // Handled before the numeric branch, because a sum or mean of date serials would say
            // nothing useful.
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
            // For a mixed column the last part counts the filled cells left out of the figures,
            // dates included: 8 filled with 5 numbers gives "3 not numeric".
            lines << QStringLiteral("- %1: total %2, mean %3, median %4, standard deviation %5, min %6, max %7, "
                                    "%8 values, %9 blank%10")
                         .arg(column.name, formatNumber(column.total), formatNumber(column.mean),
                              formatNumber(column.median), formatNumber(column.stddev), formatNumber(column.min),
                              formatNumber(column.max))
                         .arg(column.numericCount)
                         .arg(column.blanks)
                         .arg(column.type == QLatin1String("mixed")
                                  ? QStringLiteral(", %1 not numeric").arg(column.filled - column.numericCount)
                                  : QString());
            if (!column.anomalies.isEmpty()) {
                QStringList items;
                // Lists at most ten anomalies. The closing "and more" carries no count, as the
                // kept list is itself capped.
                for (const Anomaly &anomaly : column.anomalies.mid(0, 10))
                    items << QStringLiteral("row %1: %2").arg(anomaly.row).arg(formatNumber(anomaly.value));
                lines << QStringLiteral("  Anomalies outside %1 to %2 (1.5 IQR): %3%4")
                             .arg(formatNumber(column.lowFence), formatNumber(column.highFence),
                                  items.join(QStringLiteral("; ")),
                                  column.anomalies.size() > 10 ? QStringLiteral("; and more") : QString());
            }
        }
        // A date column also sets the flag, so this line appears only when the sheet produced no
        // column line at all.
        if (!any)
            lines << QStringLiteral("- No numeric columns.");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quillory::backend
