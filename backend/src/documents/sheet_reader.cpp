/*
 * Turns the bytes of an xlsx or csv file into a Workbook whose rows and cells sit at their sheet
 * positions. readWorkbook checks the format, then hands xlsx data to readXlsx and decodes anything
 * else for readCsvText. The xlsx path first collects the lookup tables (part paths, shared
 * strings, date styles, the date base), because a worksheet's cells refer to them only by id or
 * index, and then reads the sheets under one shared SheetBudget. The csv path guesses quote and
 * delimiter from a sample, splits the whole text and types the fields with parseCellText. Input
 * that breaks a limit ends in a thrown ApiError, not a partial workbook.
 */
#include "sheet_reader.h"

#include "document_reader.h"
#include "file_errors.h"
#include "safe_xml.h"
#include "text_decoding.h"
#include "zip_archive.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace quillory::backend {

namespace {

// A sheet's budget. Rows are kept as lists up to their last cell, so a row costs as many
// slots as its last cell's column: a file with a few cells far to the right (or far down)
// would cost far more memory than its cells. The slots a workbook takes may be at most
// kSlotsPerCell times its cells (beyond a first kFreeSlots), and never more than kMaxSlots;
// its cells at most kMaxCells, its rows at most a spreadsheet's 1,048,576 per sheet.
constexpr qint64 kMaxCells = 5'000'000;
constexpr qint64 kMaxSlots = 8'000'000;
constexpr qint64 kFreeSlots = 1'000'000;
constexpr qint64 kSlotsPerCell = 16;
constexpr qint64 kMaxRows = 1'048'576;

// Made here but thrown by the caller; it serves the cell limit, the slot limit and the field count
// in splitCsv.
ApiError tooManyCells()
{
    return unreadableFile(QStringLiteral("The workbook holds more cells than the backend reads (%1 million). "
                                         "Save a smaller copy and import that.")
                              .arg(kMaxCells / 1'000'000));
}

ApiError tooSparse()
{
    return unreadableFile(QStringLiteral("The workbook spreads its cells over far more rows and columns than they "
                                         "fill. Delete the empty rows and columns (or save the used range as a new "
                                         "file) and import that."));
}

// Counts what a workbook being read holds against the budget above.
struct SheetBudget {
    // Cells placed so far in the whole workbook; a reference that occurs twice counts twice.
    qint64 cells = 0;
    // List entries allocated so far: one per row, empty rows included, plus one per column
    // position up to a row's last cell.
    qint64 slotCount = 0;

    void addCell()
    {
        if (++cells > kMaxCells)
            throw tooManyCells();
    }
    // Call it before the lists grow, so that the throw comes ahead of the allocation. Example:
    // rows holding a single cell in column XFD cost 16,385 slots each. 61 of them make 999,485,
    // still within the free part; the 62nd brings 1,015,870, far over 16 × 62 = 992, and is
    // refused as too sparse.
    void addSlots(qint64 count)
    {
        slotCount += count;
        if (slotCount > kFreeSlots && slotCount > kSlotsPerCell * cells)
            throw tooSparse();
        if (slotCount > kMaxSlots)
            throw tooManyCells();
    }
};
// Day 0 of the serial dates. Spreadsheets count a 29 February 1900 that never was, so starting at
// 30 December 1899 gives the right day from serial 61, 1 March 1900, onwards.
const QDate kEpoch(1899, 12, 30);

// Column index of a cell reference such as "BC12"; -1 when it has no letters.
int columnOf(QStringView reference)
{
    // Reads the letters as base 26 with digits 1 to 26 and no zero: "BC12" gives B = 2, then 2 ×
    // 26 + 3 = 55, so index 54. columnLetter is the inverse.
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            column = column * 26 + (c.unicode() - 'A' + 1);
            // Three letters reach at most ZZZ, index 18277, so the int can't overflow; place() in
            // readWorksheet drops what lies beyond XFD.
            if (++letters > 3)
                return -1;
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

// Number formats that show a date or time: the built-in ids and any custom code with
// day, month, year or hour parts outside quotes and brackets.
bool isDateFormat(int id, const QString &code)
{
    // These ids are decided without a format code, since dateStyles finds a code only for ids the
    // file itself declares.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    // Skipping quoted and bracketed parts keeps words and colours from passing as dates: the d in
    // [Red]0.00 is ignored, while yyyy-mm-dd matches at its first letter. In [h]:mm the bracketed
    // h is skipped, but the m still marks a time.
    bool quoted = false;
    int bracket = 0;
    for (const QChar c : code) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('['))
            ++bracket;
        else if (!quoted && c == QLatin1Char(']'))
            bracket = qMax(0, bracket - 1);
        else if (!quoted && bracket == 0 && QStringLiteral("dmyhDMYH").contains(c))
            return true;
    }
    return false;
}

// Turns a relationship target into the part's name in the archive. A leading slash means it is
// already counted from the root; otherwise it is relative to xl/, so "worksheets/sheet1.xml"
// becomes "xl/worksheets/sheet1.xml".
QString resolveTarget(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // Each pass removes one ".." together with the folder before it: "xl/../custom/s.xml" becomes
    // "custom/s.xml".
    while (path.contains(QLatin1String("/../"))) {
        const qsizetype up = path.indexOf(QLatin1String("/../"));
        const qsizetype before = path.lastIndexOf(QLatin1Char('/'), up - 1);
        path.remove(before + 1, up + 4 - before - 1);
    }
    return path;
}

// Collects the shared strings in file order, because a cell of type "s" holds only a position in
// this list. An empty si still adds an entry, or all later positions would shift.
QStringList sharedStrings(const QByteArray &xml)
{
    QStringList strings;
    if (xml.isEmpty())
        return strings;
    SafeXml reader(xml);
    QString current;
    bool inText = false;
    // Depth of open rPh elements. They hold the phonetic reading of a text, which would otherwise
    // be appended to the text itself.
    int phonetic = 0;
    while (reader.next(true)) {
        if (reader.isCharacters()) {
            if (inText && phonetic == 0)
                current += reader.text();
        } else if (reader.isStart(QLatin1String("si"))) {
            // Cleared per si and not per t, so the runs of a rich text, each in its own t, join
            // into one string.
            current.clear();
        } else if (reader.isEnd(QLatin1String("si"))) {
            strings << current;
        } else if (reader.name() == QLatin1String("t")) {
            inText = reader.isStartElement();
        } else if (reader.name() == QLatin1String("rPh")) {
            phonetic += reader.isStartElement() ? 1 : -1;
        }
    }
    return strings;
}

// Whether each cell style (index into cellXfs) shows a date.
QList<bool> dateStyles(const QByteArray &xml)
{
    QList<bool> styles;
    if (xml.isEmpty())
        return styles;
    SafeXml reader(xml);
    QHash<int, QString> codes;
    // xf elements also occur under cellStyleXfs. Only those in cellXfs are what a cell's s
    // attribute counts, so the others must not take a place in the list.
    bool inCellXfs = false;
    while (reader.next()) {
        if (reader.isStart(QLatin1String("numFmt"))) {
            codes.insert(reader.attr(QLatin1String("numFmtId")).toInt(), reader.attr(QLatin1String("formatCode")));
        } else if (reader.name() == QLatin1String("cellXfs")) {
            inCellXfs = reader.isStartElement();
        } else if (inCellXfs && reader.isStart(QLatin1String("xf"))) {
            // The number formats precede cellXfs in a styles part, so codes is complete by now. An
            // id without a declared code yields an empty one and is judged by its number alone.
            const int id = reader.attr(QLatin1String("numFmtId")).toInt();
            styles << isDateFormat(id, codes.value(id));
        }
    }
    return styles;
}

Sheet readWorksheet(const QByteArray &xml, const QString &name, const QStringList &strings, const QList<bool> &dates,
                    bool date1904, SheetBudget &budget)
{
    Sheet sheet;
    sheet.name = name;
    SafeXml reader(xml);
    // Position of the current row and cell, 0-based; -1 means none yet, so that adding one gives
    // the first.
    int rowIndex = -1;
    int column = -1;
    QString type;
    int style = 0;
    QString value;
    QString inlineText;
    bool inValue = false;
    bool inInline = false;
    // Stores a finished cell at the current position. One outside the largest sheet (column XFD,
    // row 1,048,576) is dropped without being counted in the budget.
    auto place = [&](SheetCell cell) {
        if (rowIndex < 0 || column < 0 || column > 16383 || rowIndex > 1048575)
            return;
        budget.addCell();
        // Rows that the file leaves out are filled in as empty lists, so that index + 1 stays the
        // row number the sheet shows. The statistics and reports address rows that way.
        if (sheet.rows.size() <= rowIndex) {
            budget.addSlots(rowIndex + 1 - sheet.rows.size());
            sheet.rows.resize(rowIndex + 1);
        }
        QList<SheetCell> &row = sheet.rows[rowIndex];
        if (row.size() <= column) {
            budget.addSlots(column + 1 - row.size());
            row.resize(column + 1);
        }
        row[column] = std::move(cell);
    };
    while (reader.next(true)) {
        if (reader.isCharacters()) {
            if (inValue)
                value += reader.text();
            else if (inInline)
                inlineText += reader.text();
            continue;
        }
        const auto tag = reader.name();
        if (reader.isStartElement()) {
            if (tag == QLatin1String("row")) {
                // The row number is optional. Without it toInt gives 0, and the row is taken to
                // follow the previous one.
                const int r = reader.attr(QLatin1String("r")).toInt();
                rowIndex = r > 0 ? r - 1 : rowIndex + 1;
                column = -1;
            } else if (tag == QLatin1String("c")) {
                const QString reference = reader.attr(QLatin1String("r"));
                const int c = columnOf(reference);
                // A cell without a usable reference comes right after the one before it: after C1
                // it is column 3, D.
                column = c >= 0 ? c : column + 1;
                // Type, style and both texts are set anew for each cell, so a cell without a value
                // can't inherit its neighbour's. A missing style counts as 0, the first entry of
                // dates.
                type = reader.attr(QLatin1String("t"));
                style = reader.attr(QLatin1String("s")).toInt();
                value.clear();
                inlineText.clear();
            } else if (tag == QLatin1String("v")) {
                inValue = true;
            } else if (tag == QLatin1String("t") && type == QLatin1String("inlineStr")) {
                inInline = true;
            }
        } else {
            if (tag == QLatin1String("v")) {
                inValue = false;
            } else if (tag == QLatin1String("t")) {
                inInline = false;
            } else if (tag == QLatin1String("c")) {
                // The cell is built only at its end tag, as its value may arrive in several pieces
                // and its type decides how to read them.
                SheetCell cell;
                if (type == QLatin1String("s")) {
                    const int index = value.toInt();
                    // An index outside the list gives empty text, which ofText makes an empty
                    // cell, so it is dropped below.
                    cell = SheetCell::ofText(index >= 0 && index < strings.size() ? strings[index] : QString());
                } else if (type == QLatin1String("inlineStr")) {
                    cell = SheetCell::ofText(inlineText);
                } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                    // Results of text formulas and error values such as #DIV/0! are both kept as
                    // text, so errors never count as numbers.
                    cell = SheetCell::ofText(value);
                } else if (type == QLatin1String("b")) {
                    cell.kind = SheetCell::Kind::boolean;
                    cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
                    // display() returns the text for a boolean, so both number and text must be
                    // set.
                    cell.text = cell.number ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (!value.isEmpty()) {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    // A value that doesn't parse is kept as text. For dates, a workbook on the
                    // 1904 base counts from 1 January 1904, which is 1462 days after kEpoch;
                    // adding them puts both bases on one scale.
                    if (!ok)
                        cell = SheetCell::ofText(value);
                    else if (style >= 0 && style < dates.size() && dates[style])
                        cell = SheetCell::ofDate(date1904 ? number + 1462 : number);
                    else
                        cell = SheetCell::ofNumber(number);
                }
                // Cells that carry only formatting take no slot and no budget, so a sheet styled
                // far beyond its data stays small.
                if (cell.kind != SheetCell::Kind::empty)
                    place(std::move(cell));
            }
        }
    }
    return sheet;
}

Workbook readXlsx(const QByteArray &data)
{
    ZipArchive zip(data);
    Workbook workbook;
    workbook.format = QStringLiteral("xlsx");
    // Relationship id to part name. The workbook part lists its sheets by name and id only, so
    // this has to be filled before the sheets are listed.
    QHash<QString, QString> targets;
    {
        SafeXml reader(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (reader.next())
            if (reader.isStart(QLatin1String("Relationship")))
                targets.insert(reader.attr(QLatin1String("Id")), resolveTarget(reader.attr(QLatin1String("Target"))));
    }
    const QStringList strings = sharedStrings(zip.read(QStringLiteral("xl/sharedStrings.xml")));
    const QList<bool> dates = dateStyles(zip.read(QStringLiteral("xl/styles.xml")));
    QList<QPair<QString, QString>> sheets;
    bool date1904 = false;
    {
        SafeXml reader(zip.read(QStringLiteral("xl/workbook.xml")));
        while (reader.next()) {
            if (reader.isStart(QLatin1String("workbookPr"))) {
                const QString value = reader.attr(QLatin1String("date1904"));
                // Both spellings of an XML boolean occur; a missing attribute leaves the usual
                // 1900 base.
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
            } else if (reader.isStart(QLatin1String("sheet"))) {
                sheets.append({reader.attr(QLatin1String("name")), targets.value(reader.local(QLatin1String("id")))});
            }
        }
    }
    if (sheets.isEmpty())
        throw unreadableFile(QStringLiteral("The workbook has no sheets."));
    // One budget for all sheets, so the cell and slot limits hold for the workbook as a whole.
    SheetBudget budget;
    for (const auto &[name, path] : sheets) {
        if (!zip.contains(path))
            continue; // a chart sheet or a missing part: nothing to read
        workbook.sheets.append(readWorksheet(zip.read(path), name, strings, dates, date1904, budget));
    }
    if (workbook.sheets.isEmpty())
        throw unreadableFile(QStringLiteral("The workbook has no worksheets with cells."));
    return workbook;
}

// Splits CSV text into records with one delimiter and one quote character (RFC 4180).
// An empty line is a record without fields. Throws when the text holds more records or
// fields than a sheet is read to.
QList<QStringList> splitCsv(const QString &text, QChar delimiter, QChar quote, int maxRecords = -1)
{
    QList<QStringList> records;
    qint64 fields = 0;
    QStringList record;
    QString field;
    bool quoted = false;
    // Set once the field has had a character or an opening quote. It tells a quoted empty field
    // from no field at all, and lets a quote open a field only at its very start: in 5" pipe the
    // quote is plain text.
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == quote) {
                // A doubled quote inside quotes stands for one quote character, and the second is
                // skipped: "a ""b""" reads as a "b". A single one closes the quoted part.
                if (i + 1 < n && text[i + 1] == quote) {
                    field += quote;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Delimiters and line breaks land here too while quoted, so a field can span
                // lines.
                field += c;
            }
        } else if (c == quote && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            record << field;
            field.clear();
            fieldStarted = false;
            if (++fields > kMaxCells)
                throw tooManyCells();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF is one line end; taken as two it would add an empty record after each line.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            // A line ending in a delimiter still has a last, empty field: "a," gives two fields.
            // Only a line with nothing on it stays a record without fields.
            if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
                record << field;
                if (++fields > kMaxCells)
                    throw tooManyCells();
            }
            records << record;
            if (records.size() > kMaxRows)
                throw unreadableFile(QStringLiteral("The file holds more lines than a spreadsheet has rows "
                                                    "(1,048,576)."));
            record.clear();
            field.clear();
            fieldStarted = false;
            // Ends early for the delimiter test; a limit of zero or less reads everything.
            if (maxRecords > 0 && records.size() >= maxRecords)
                return records;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The last line may lack a line break. When the text does end with one, nothing is pending and
    // no extra record is added.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
}

} // namespace

QString columnLetter(int index)
{
    QString letters;
    // The digits run from 1 to 26, hence the n - 1 in both places: index 54 gives n = 55, then C,
    // then n = 2 and B, so "BC". Index 25 is "Z" and 26 is "AA".
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters;
}

SheetCell SheetCell::ofText(const QString &text)
{
    SheetCell cell;
    // Only truly empty text makes an empty cell; a cell of spaces is still text.
    cell.kind = text.isEmpty() ? Kind::empty : Kind::text;
    cell.text = text;
    return cell;
}

SheetCell SheetCell::ofNumber(double value)
{
    SheetCell cell;
    cell.kind = Kind::number;
    cell.number = value;
    return cell;
}

SheetCell SheetCell::ofDate(double serial)
{
    SheetCell cell;
    cell.kind = Kind::date;
    cell.number = serial;
    // The floor is the day and the rest the time: 45000.75 becomes "2023-03-15 18:00:00". The
    // serial itself stays in number, for calculations.
    const QDate day = kEpoch.addDays(qint64(std::floor(serial)));
    const double fraction = serial - std::floor(serial);
    // A rest below 1e-9 of a day, under a tenth of a millisecond, is rounding noise, so the value
    // is shown as a plain date.
    if (fraction > 1e-9) {
        const QTime time = QTime(0, 0).addMSecs(int(std::llround(fraction * 86400000.0)) % 86400000);
        cell.text = QDateTime(day, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } else {
        cell.text = day.toString(Qt::ISODate);
    }
    return cell;
}

QString SheetCell::display() const
{
    switch (kind) {
    case Kind::empty:
        return {};
    case Kind::number:
        // 15 significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
        return QString::number(number, 'g', 15);
    default:
        return text;
    }
}

SheetCell parseCellText(const QString &raw, QChar decimalComma)
{
    const QString value = raw.trimmed();
    if (value.isEmpty())
        return SheetCell::ofText(raw);
    // The patterns are anchored at both ends, so "12 kg" stays text.
    static const QRegularExpression plain(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    static const QRegularExpression grouped(QStringLiteral("^[-+]?\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression comma(QStringLiteral("^[-+]?\\d+,\\d+$"));
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T ]\\d{2}:\\d{2}(:\\d{2})?)?$"));
    if (plain.match(value).hasMatch())
        return SheetCell::ofNumber(value.toDouble());
    // decimalComma decides what "1,234" means: 1234 when it is null, 1.234 when a comma is the
    // decimal mark.
    if (decimalComma.isNull() && grouped.match(value).hasMatch())
        return SheetCell::ofNumber(QString(value).remove(QLatin1Char(',')).toDouble());
    if (!decimalComma.isNull() && comma.match(value).hasMatch())
        return SheetCell::ofNumber(QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
    if (isoDate.match(value).hasMatch()) {
        const QDate day = QDate::fromString(value.left(10), Qt::ISODate);
        // The pattern checks only the shape; a day that doesn't exist, such as 2024-02-30, fails
        // here and stays text.
        if (day.isValid()) {
            double serial = double(kEpoch.daysTo(day));
            if (value.size() > 10) {
                const QTime time = QTime::fromString(
                    value.mid(11), value.size() > 16 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
                if (time.isValid())
                    serial += time.msecsSinceStartOfDay() / 86400000.0;
            }
            return SheetCell::ofDate(serial);
        }
    }
    // Text keeps its outer spaces; trimming served only the tests above.
    return SheetCell::ofText(raw);
}

Sheet readCsvText(const QString &text, const QString &name)
{
    // The delimiter is the candidate that splits the first lines into the same number of
    // fields (more than one); the quote is ' only when the text has no " and ' fences fields.
    QChar quote = QLatin1Char('"');
    if (!text.left(65536).contains(QLatin1Char('"'))) {
        static const QRegularExpression singleQuoted(QStringLiteral("(^|[,;\\t|])'[^'\\n]*'([,;\\t|]|$)"),
                                                     QRegularExpression::MultilineOption);
        if (singleQuoted.match(text.left(65536)).hasMatch())
            quote = QLatin1Char('\'');
    }
    const QString head = text.left(65536);
    // Stays a comma when no candidate splits the first record, as in a file with one column.
    QChar delimiter = QLatin1Char(',');
    int bestScore = -1;
    for (const QChar candidate : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')}) {
        QList<QStringList> sample = splitCsv(head, candidate, quote, 20);
        if (sample.size() > 1 && head.size() == 65536)
            sample.removeLast(); // may be cut in the middle
        if (sample.isEmpty())
            continue;
        const qsizetype width = sample.first().size();
        if (width < 2)
            continue;
        int consistent = 0;
        for (const QStringList &record : sample)
            consistent += record.size() == width ? 1 : 0;
        // Agreement counts first and width only breaks ties: 20 matching records of 3 fields score
        // 2003, 19 of 40 fields score 1940. The cap of 99 keeps width from outweighing one more
        // matching record. On equal scores the earlier candidate stays.
        const int score = consistent * 100 + int(qMin<qsizetype>(width, 99));
        if (score > bestScore) {
            bestScore = score;
            delimiter = candidate;
        }
    }
    // A comma can be a decimal mark only where it doesn't separate the fields.
    const QChar decimalComma = delimiter == QLatin1Char(',') ? QChar() : QLatin1Char(',');
    Sheet sheet;
    sheet.name = name;
    QList<QStringList> records = splitCsv(text, delimiter, quote);
    sheet.rows.reserve(records.size());
    // Each record is let go as soon as it is a row, so the two never both fill memory.
    for (QStringList &record : records) {
        QList<SheetCell> row;
        row.reserve(record.size());
        for (const QString &field : std::as_const(record))
            row.append(parseCellText(field, decimalComma));
        record = QStringList();
        sheet.rows.append(std::move(row));
    }
    return sheet;
}

Workbook readWorkbook(const QByteArray &data, const QString &format)
{
    // Must come before parsing, since below any format other than "xlsx" is read as CSV.
    requireFormat(data, format);
    if (format == QLatin1String("xlsx"))
        return readXlsx(data);
    Workbook workbook;
    workbook.format = QStringLiteral("csv");
    workbook.sheets.append(readCsvText(decodeText(data)));
    return workbook;
}

} // namespace quillory::backend
