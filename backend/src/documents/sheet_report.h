#pragma once

#include "document_export.h"
#include "sheet_analysis.h"

namespace quillory::backend {

// The saved report of the spreadsheet tool: "pdf" (the findings with a chart of the first
// numeric column: one bar per row, anomalies in red, or its distribution for long sheets)
// or "csv" (one row per column and one per anomaly).
RenderedFile sheetReport(const Workbook &workbook, const QList<SheetStats> &stats, const QString &format,
                         const QString &baseName);

// The modified copy: the rows holding anomalies filled in yellow with a note in a "Flag"
// column, and a "Findings" sheet. An XLSX is copied part by part, keeping its formulas,
// number formats, widths and everything else, with the Findings sheet last; a CSV, or an
// XLSX whose parts cannot be followed, is written anew from its values, Findings first, and
// the file's note says what that copy does not keep.
RenderedFile sheetCopy(const Workbook &workbook, const QList<SheetStats> &stats, const QString &baseName,
                       const QByteArray &original = {});

} // namespace quillory::backend
