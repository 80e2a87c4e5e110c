#pragma once

#include "xlsx_writer.h"

#include <QByteArray>
#include <QMap>
#include <QSet>

namespace quillory::backend {

// What the checked copy adds to one sheet of the original workbook.
struct SheetMarks {
    QSet<int> highlighted; // 0-based rows filled in yellow
    QMap<int, QString> notes; // 0-based row -> text of its "Flag" cell
    int flagColumn = 0; // 0-based column of the "Flag" cells
};

// The original XLSX with the marks and a sheet appended, everything else kept as it was:
// formulas, number formats, column widths, styles, charts and names. `marks` follows the
// order in which readWorkbook lists the sheets. Throws the 422 "unreadable_file" when the
// workbook's parts are not as expected; nothing is changed then.
QByteArray markedWorkbookCopy(const QByteArray &original, const QList<SheetMarks> &marks, const XlsxSheet &appended);

} // namespace quillory::backend
