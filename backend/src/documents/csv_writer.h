#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace quillory::backend {

// RFC 4180 CSV in UTF-8 (with a byte order mark, so spreadsheet programs take it as
// UTF-8) and CRLF line ends. A cell that a spreadsheet would run as a formula (one that
// starts with "=", "+", "-", "@", a tab or a carriage return and is not a plain number)
// is written with a leading apostrophe, so opening the file never runs it.
QByteArray writeCsv(const QList<QStringList> &rows);

// The cell as written before quoting: neutralised when it would start a formula.
QString neutralisedCell(const QString &cell);

} // namespace quillory::backend
