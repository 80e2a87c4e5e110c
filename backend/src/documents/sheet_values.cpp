/*
 * Turns text cells that hold typed numbers or dates into number and date cells. readingOf() looks
 * at a column's texts and settles one reading for the column, and ColumnReading::read() then
 * applies it cell by cell. Both go through the same parsers, so a text that counted as evidence is
 * taken apart the same way when it is read. The parsers leave open what one text cannot tell, the
 * decimal mark or the order of day and month; numberOf() and dateOf() settle that with the
 * column's choice. A text that does not fit comes back as nullopt and its cell stays as it was.
 */
#include "sheet_values.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace quillory::backend {

namespace {

// Day 0 of the serial numbers, so daysTo() gives a serial directly: 2026-04-03 is 46115.
const QDate kEpoch(1899, 12, 30);
constexpr double kFitting = 0.8; // share of a column's texts that must fit a reading

// Each symbol is one character long, which lets withUnit() tell symbols from three-letter codes by
// size.
const QString kCurrencySymbols = QStringLiteral("$€£¥₹₽₩₺₪");

// A typed number taken apart: sign, digits with their separators, and what surrounds them.
struct NumberParts {
    bool negative = false;
    QString digits; // digits and separators only, starting and ending with a digit
    // A currency symbol, "%" or a three-letter code; empty when the text has none.
    QString unit;
};

// Peels the text from the outside in: parentheses, sign, then a unit at the front or the back,
// until only digits and separators may be left. "-$1,200.00" loses "-" and "$" and leaves
// "1,200.00"; "1.200,50 €" loses its unit on the second pass.
std::optional<NumberParts> numberParts(QString text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    NumberParts parts;
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'))) {
        parts.negative = true;
        text = text.mid(1, text.size() - 2).trimmed();
    }
    // Runs both before and after a leading unit, so "-$5" and "$-5" each come out negative.
    auto takeSign = [&] {
        if (text.startsWith(QLatin1Char('-')) || text.startsWith(QChar(0x2212))) {
            parts.negative = !parts.negative;
            text = text.mid(1).trimmed();
        } else if (text.startsWith(QLatin1Char('+'))) {
            text = text.mid(1).trimmed();
        }
    };
    static const QRegularExpression code(QStringLiteral("^([A-Z]{3})\\s+|\\s+([A-Z]{3})$"));
    takeSign();
    for (int side = 0; side < 2; ++side) {
        if (text.isEmpty())
            return std::nullopt;
        const QChar edge = side == 0 ? text.front() : text.back();
        if (kCurrencySymbols.contains(edge) || (side == 1 && edge == QLatin1Char('%'))) {
            // One unit at most: "$5%" is no number.
            if (!parts.unit.isEmpty())
                return std::nullopt;
            parts.unit = edge;
            text = (side == 0 ? text.mid(1) : text.chopped(1)).trimmed();
        } else if (const QRegularExpressionMatch m = code.match(text); m.hasMatch() && parts.unit.isEmpty()) {
            // The pattern also matches a code at the other end of the text. The group for this
            // side is then empty and nothing is taken on this pass.
            const QString found = m.captured(side == 0 ? 1 : 2);
            if (!found.isEmpty()) {
                parts.unit = found;
                text = (side == 0 ? text.mid(m.capturedLength()) : text.left(m.capturedStart())).trimmed();
            }
        }
        if (side == 0)
            takeSign();
    }
    static const QRegularExpression body(QStringLiteral("^\\d(?:[\\d.,' \\x{00A0}\\x{202F}]*\\d)?$"));
    // Turns away what the peeling left over, such as letters, a second code or a separator at
    // either end.
    if (!body.match(text).hasMatch())
        return std::nullopt;
    parts.digits = text;
    return parts;
}

// Which separator is the decimal one, as far as this value shows: +1 comma, -1 point, 0 open.
int decimalEvidence(const QString &digits)
{
    const qsizetype lastComma = digits.lastIndexOf(QLatin1Char(','));
    const qsizetype lastPoint = digits.lastIndexOf(QLatin1Char('.'));
    // With both marks present the later one is the decimal: "1.200,50" gives 1 and "1,200.50"
    // gives -1.
    if (lastComma >= 0 && lastPoint >= 0)
        return lastComma > lastPoint ? 1 : -1;
    const QChar mark = lastComma >= 0 ? QLatin1Char(',') : QLatin1Char('.');
    const qsizetype at = qMax(lastComma, lastPoint);
    if (at < 0)
        return 0;
    if (digits.count(mark) > 1) // repeated: a thousands separator
        return mark == QLatin1Char(',') ? -1 : 1;
    const qsizetype after = digits.size() - at - 1;
    if (after == 3)
        return 0; // "1,200" or "1.200": either
    return mark == QLatin1Char(',') ? 1 : -1;
}

std::optional<double> numberOf(const NumberParts &parts, ColumnReading::Numbers numbers)
{
    const QChar decimal = numbers == ColumnReading::Numbers::decimalComma ? QLatin1Char(',') : QLatin1Char('.');
    const QChar group = decimal == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    QString plain;
    bool seenDecimal = false;
    // Digits since the last thousands separator; -1 while no group is open, which is before the
    // first separator and after the decimal mark.
    qsizetype sinceGroup = -1;
    for (const QChar c : parts.digits) {
        if (c.isDigit()) {
            plain += c;
            if (sinceGroup >= 0)
                ++sinceGroup;
        } else if (c == decimal) {
            if (seenDecimal || (sinceGroup >= 0 && sinceGroup != 3))
                return std::nullopt;
            seenDecimal = true;
            sinceGroup = -1;
            plain += QLatin1Char('.');
        } else {
            // A thousands separator: only before the decimal mark, every three digits.
            if (seenDecimal || (sinceGroup >= 0 && sinceGroup != 3) || (c != group && !c.isSpace() && c != QLatin1Char('\'')))
                return std::nullopt;
            sinceGroup = 0;
        }
    }
    // The last group needs three digits too: "12,5" in a decimal point column is refused here, not
    // read as 125.
    if (sinceGroup >= 0 && sinceGroup != 3)
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return parts.negative ? -value : value;
}

// A numeric date as written, its order still open. With yearFirst set, `first` is the month and
// `second` the day; otherwise dateOf() assigns them by the column's reading.
struct DateParts {
    int first = 0, second = 0, year = 0;
    bool yearFirst = false;
    QChar separator;
};

std::optional<DateParts> dateParts(const QString &text)
{
    // The \2 asks for the same separator twice. A time of day after the date is accepted and
    // dropped.
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,4})([/.\\-])(\\d{1,2})\\2(\\d{1,4})(?:[ T]\\d{1,2}:\\d{2}(?::\\d{2})?)?$"));
    const QRegularExpressionMatch m = numeric.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    DateParts parts;
    parts.separator = m.captured(2).front();
    if (m.captured(1).size() == 4) {
        parts.yearFirst = true;
        parts.year = m.captured(1).toInt();
        parts.first = m.captured(3).toInt();
        parts.second = m.captured(4).toInt();
        return m.captured(4).size() <= 2 ? std::optional(parts) : std::nullopt;
    }
    if (m.captured(1).size() > 2 || (m.captured(4).size() != 2 && m.captured(4).size() != 4))
        return std::nullopt;
    parts.first = m.captured(1).toInt();
    parts.second = m.captured(3).toInt();
    parts.year = m.captured(4).toInt();
    // Two-digit years split at 70: "26" is 2026, "85" is 1985.
    if (m.captured(4).size() == 2)
        parts.year += parts.year < 70 ? 2000 : 1900;
    return parts;
}

QDate namedDate(const QString &text)
{
    static const QStringList formats = {QStringLiteral("d MMM yyyy"),  QStringLiteral("d MMMM yyyy"),
                                        QStringLiteral("MMM d, yyyy"), QStringLiteral("MMMM d, yyyy"),
                                        QStringLiteral("MMM d yyyy"),  QStringLiteral("d-MMM-yyyy"),
                                        QStringLiteral("d-MMM-yy"),    QStringLiteral("dd MMM yyyy")};
    const QLocale english(QLocale::English);
    const QString trimmed = text.trimmed();
    // The shortest text that fits a format has eight characters, as "3-Apr-26" does, so other
    // texts skip the tries below.
    if (trimmed.size() < 8 || trimmed.size() > 20 || !trimmed.front().isLetterOrNumber())
        return {};
    for (const QString &format : formats) {
        QDate date = english.toDate(trimmed, format);
        if (date.isValid()) {
            // Qt places a two-digit year in the 1900s: "26" arrives as 1926 and moves to 2026,
            // while "85" stays 1985, the same split as in dateParts().
            if (format.endsWith(QLatin1String("-yy")) && date.year() < 1970)
                date = date.addYears(100);
            return date;
        }
    }
    return {};
}

std::optional<double> dateOf(const QString &text, ColumnReading::Dates dates)
{
    QDate date;
    if (dates == ColumnReading::Dates::named) {
        date = namedDate(text);
    } else if (const auto parts = dateParts(text)) {
        // A year-first text in a column read otherwise, or the reverse, stays text.
        if (parts->yearFirst != (dates == ColumnReading::Dates::yearFirst))
            return std::nullopt;
        // "03/04/2026" is 3 April (46115) when the day comes first and 4 March (46085) when the
        // month does.
        const bool dayFirst = dates == ColumnReading::Dates::dayFirst;
        const int month = parts->yearFirst ? parts->first : (dayFirst ? parts->second : parts->first);
        const int day = parts->yearFirst ? parts->second : (dayFirst ? parts->first : parts->second);
        date = QDate(parts->year, month, day);
    }
    // Also catches impossible dates, such as month 13 under the column's order.
    if (!date.isValid())
        return std::nullopt;
    return double(kEpoch.daysTo(date));
}

} // namespace

// The cell's own unit is dropped without being compared with the column's, and a percentage keeps
// its typed size: "12%" becomes 12, not 0.12.
SheetCell ColumnReading::read(const SheetCell &cell) const
{
    if (cell.kind != SheetCell::Kind::text || !readsText())
        return cell;
    if (numbers != Numbers::none) {
        if (const auto parts = numberParts(cell.text))
            if (const auto value = numberOf(*parts, numbers))
                return SheetCell::ofNumber(*value);
    }
    if (dates != Dates::none)
        if (const auto serial = dateOf(cell.text, dates))
            return SheetCell::ofDate(*serial);
    return cell;
}

QString ColumnReading::withUnit(const QString &number) const
{
    if (unit.isEmpty())
        return number;
    if (unit == QLatin1String("%"))
        return number + unit;
    if (unit.size() == 3)
        return number + QLatin1Char(' ') + unit;
    // The sign goes before the symbol: "-1200.5" with "$" gives "-$1200.5".
    return number.startsWith(QLatin1Char('-')) ? QStringLiteral("-") + unit + number.mid(1) : unit + number;
}

// Sorts each filled text into numeric date, number or named date, gathering votes on the open
// questions, and picks the first kind that reaches the kFitting share. With 10 filled texts, 8
// must agree; if no kind gets there, the reading stays empty and read() changes nothing.
ColumnReading readingOf(const QList<QString> &texts)
{
    ColumnReading reading;
    qsizetype filled = 0, numeric = 0, commaVotes = 0, pointVotes = 0;
    QHash<QString, qsizetype> units;
    qsizetype dayFirst = 0, monthFirst = 0, yearFirst = 0, slashes = 0, otherSeparators = 0, numericDates = 0,
              named = 0;
    for (const QString &text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        ++filled;
        // Dates go first because "12.04.2026" is also made of digits and separators and would pass
        // numberParts().
        if (const auto parts = dateParts(text)) {
            ++numericDates;
            if (parts->yearFirst) {
                ++yearFirst;
                continue;
            }
            // A value over 12 cannot be a month, so it shows the order; "03/04" votes for neither.
            dayFirst += parts->first > 12;
            monthFirst += parts->second > 12;
            (parts->separator == QLatin1Char('/') ? slashes : otherSeparators) += 1;
            continue;
        }
        if (const auto parts = numberParts(text)) {
            ++numeric;
            const int evidence = decimalEvidence(parts->digits);
            commaVotes += evidence > 0;
            pointVotes += evidence < 0;
            if (!parts->unit.isEmpty())
                ++units[parts->unit];
            continue;
        }
        if (namedDate(text).isValid())
            ++named;
    }
    if (filled == 0)
        return reading;
    if (numeric >= filled * kFitting) {
        // A tie, including no votes at all, means a decimal point: "1,200" alone reads as 1200,
        // but next to "12,5" the comma wins and it reads as 1.2.
        reading.numbers = commaVotes > pointVotes ? ColumnReading::Numbers::decimalComma
                                                  : ColumnReading::Numbers::decimalPoint;
        qsizetype most = 0;
        for (auto it = units.constBegin(); it != units.constEnd(); ++it)
            if (it.value() > most) {
                most = it.value();
                reading.unit = it.key();
            }
    } else if (numericDates >= filled * kFitting && !(dayFirst > 0 && monthFirst > 0)) {
        // Year first needs every numeric date to agree. In a mixed column the other dates set the
        // order and the year-first ones stay text.
        if (yearFirst == numericDates)
            reading.dates = ColumnReading::Dates::yearFirst;
        else if (dayFirst > 0)
            reading.dates = ColumnReading::Dates::dayFirst;
        else if (monthFirst > 0)
            reading.dates = ColumnReading::Dates::monthFirst;
        else
            reading.dates = slashes >= otherSeparators ? ColumnReading::Dates::monthFirst : ColumnReading::Dates::dayFirst;
    } else if (named >= filled * kFitting) {
        reading.dates = ColumnReading::Dates::named;
    }
    return reading;
}

} // namespace quillory::backend
