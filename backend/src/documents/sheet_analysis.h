#pragma once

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
};

// Computes column types, counts, blanks and statistics, and flags anomalies outside
// 1.5 times the interquartile range. The first non-empty row is the header when all of
// its cells are text and the rows below hold other values or it is followed by data.
QList<SheetStats> analyseWorkbook(const Workbook &workbook);

// Plain-text reports of the computed findings.
QString inspectionText(const Workbook &workbook, const QList<SheetStats> &stats);
QString analysisText(const QList<SheetStats> &stats);

// The value as written in reports: up to 6 significant digits, no exponent for ordinary sizes.
QString formatNumber(double value);

} // namespace quillory::backend
