#pragma once

#include "workbook.h"

#include <QList>
#include <QString>

namespace quillory::backend {

// How the typed values of one column are read, decided by the column's own evidence:
// "$1,200.00", "1.200,50 €", "12%" and "(350)" are numbers, "03/04/2026" is a date whose
// day and month order the column's other dates settle ("13/04" makes it day first,
// "04/13" month first; a column that shows neither reads "/" month first, "." and "-" day
// first). Cells that do not fit stay text.
struct ColumnReading {
    enum class Numbers : quint8 { none, decimalPoint, decimalComma };
    enum class Dates : quint8 { none, dayFirst, monthFirst, yearFirst, named };
    Numbers numbers = Numbers::none;
    Dates dates = Dates::none;
    QString unit; // "$", "€", "%" ... when the column's numbers carry one

    bool readsText() const { return numbers != Numbers::none || dates != Dates::none; }
    // The cell as this column reads it: a text cell that fits becomes a number or a date.
    SheetCell read(const SheetCell &cell) const;
    // The value as the column shows it: "$1200.5", "12%".
    QString withUnit(const QString &number) const;
};

// Decides the reading from the text cells of the column (a sample of them is enough).
ColumnReading readingOf(const QList<QString> &texts);

} // namespace quillory::backend
