#pragma once

#include <QList>
#include <QString>

namespace quillory::backend {

// One cell as read from a workbook. Dates keep their spreadsheet serial number (days since
// 1899-12-30) in `number` and their ISO form in `text`.
struct SheetCell {
    enum class Kind : quint8 { empty, number, text, date, boolean };
    Kind kind = Kind::empty;
    double number = 0;
    QString text;

    bool isBlank() const { return kind == Kind::empty || (kind == Kind::text && text.trimmed().isEmpty()); }
    // The cell as a person would type it.
    QString display() const;
    static SheetCell ofText(const QString &text);
    static SheetCell ofNumber(double value);
    static SheetCell ofDate(double serial);
};

struct Sheet {
    QString name;
    QList<QList<SheetCell>> rows; // rows[0] is spreadsheet row 1
};

struct Workbook {
    QString format; // "xlsx" or "csv"
    QList<Sheet> sheets;
};

// "A" for 0, "AA" for 26.
QString columnLetter(int index);

} // namespace quillory::backend
