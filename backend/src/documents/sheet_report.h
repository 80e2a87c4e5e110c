#pragma once

#include "document_export.h"
#include "sheet_analysis.h"

namespace quillory::backend {

// The saved report of the spreadsheet tool: "pdf" (the findings with a chart of the first
// numeric column: one bar per row, anomalies in red, or its distribution for long sheets)
// or "csv" (one row per column and one per anomaly).
RenderedFile sheetReport(const Workbook &workbook, const QList<SheetStats> &stats, const QString &format,
                         const QString &baseName);

// The modified copy: every original sheet with its values, the rows holding anomalies
// filled in yellow with a note in a "Flag" column, and a "Findings" sheet in front.
RenderedFile sheetCopy(const Workbook &workbook, const QList<SheetStats> &stats, const QString &baseName);

} // namespace quillory::backend
