#pragma once

#include "sheet_values.h"
#include "workbook.h"

#include <QJsonObject>
#include <QStringList>

namespace quillory::backend {

// A value outside the column's 1.5 IQR fences, with the spreadsheet row it is on.
struct Anomaly {
    int row = 0; // 1-based, as the sheet shows it
    double value = 0;
};

// What is computed for one column. Numbers are over the column's numeric (or date) cells.
struct ColumnStats {
    QString name;
    QString letter;
    QString type; // "number", "date", "text", "boolean", "mixed" or "empty"
    qint64 filled = 0;
    qint64 blanks = 0;
    qint64 numericCount = 0;
    qint64 distinct = 0;
    double min = 0, max = 0, mean = 0, median = 0, stddev = 0, total = 0;
    double q1 = 0, q3 = 0, lowFence = 0, highFence = 0;
    QList<Anomaly> anomalies;
    QStringList examples;
    ColumnReading reading; // how its typed text is read (currency, percent, dates)
    bool hasStatedTotal = false; // a totals row gives the column's total ...
    double statedTotal = 0; // ... as this
    // The cell as this column reads it (SheetCell kinds; typed text as number or date).
    SheetCell read(const SheetCell &cell) const { return reading.read(cell); }
    bool hasNumbers() const
    {
        return numericCount > 0 && (type == QLatin1String("number") || type == QLatin1String("mixed"));
    }
};

struct SheetStats {
    QString name;
    int headerRow = 0; // 1-based; 0 when the sheet has no header row
    qint64 dataRows = 0;
    QList<ColumnStats> columns;
    QList<int> dataRowNumbers; // 1-based rows that hold data
    QList<int> totalRows; // 1-based rows of totals and subtotals, not counted as data
};

// Computes column types, counts, blanks and statistics, and flags anomalies outside
// 1.5 times the interquartile range. The first non-empty row is the header when all of
// its cells are text and the rows below hold other values or it is followed by data.
// Typed numbers and dates are read by each column's evidence (sheet_values.h). Rows of
// totals and subtotals (labelled "Total", "Subtotal", "Sum", "Σ" ..., or a last row equal
// to the sum of the rows above it) are set apart, not counted.
QList<SheetStats> analyseWorkbook(const Workbook &workbook);

// Plain-text reports of the computed findings.
QString inspectionText(const Workbook &workbook, const QList<SheetStats> &stats);
QString analysisText(const QList<SheetStats> &stats);

// The value as written in reports: up to 6 significant digits, no exponent for ordinary sizes.
QString formatNumber(double value);

} // namespace quillory::backend
