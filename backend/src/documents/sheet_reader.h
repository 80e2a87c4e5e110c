#pragma once

#include "workbook.h"

#include <QByteArray>

namespace quillory::backend {

// Reads an uploaded workbook of the named format ("xlsx" or "csv"), checked by content
// first like documents (document_reader.h). XLSX: every sheet, shared and inline strings,
// numbers, booleans, and dates by their number format. CSV: UTF-8, UTF-16 or Windows
// Western text, the delimiter (comma, semicolon, tab or bar) and the quote character
// detected from the first lines; numbers and ISO dates recognised. Runs on any thread.
Workbook readWorkbook(const QByteArray &data, const QString &format);

// The CSV part on its own (already decoded text).
Sheet readCsvText(const QString &text, const QString &name = QStringLiteral("Sheet1"));

// A value typed into a cell: a number, an ISO date, or text.
SheetCell parseCellText(const QString &raw, QChar decimalComma = QChar());

} // namespace quillory::backend
