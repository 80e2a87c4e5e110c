#pragma once

#include "workbook.h"

#include <QByteArray>
#include <QSet>

namespace quillory::backend {

struct XlsxSheet {
    QString name;
    QList<QList<SheetCell>> rows;
    QSet<int> highlighted; // 0-based rows filled in yellow
    QSet<int> boldRows; // 0-based rows in bold (headers)
};

// An Excel workbook: numbers stay numbers, dates are dates (yyyy-mm-dd), text is text.
// Sheet names are made valid (31 characters, none of []:*?/\) and unique.
QByteArray writeXlsx(const QList<XlsxSheet> &sheets);

} // namespace quillory::backend
