#include "csv_writer.h"

#include <QRegularExpression>

namespace quillory::backend {

QString neutralisedCell(const QString &cell)
{
    if (cell.isEmpty())
        return cell;
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    const QChar first = cell.front();
    const bool risky = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
        || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
    QString out = risky && !number.match(cell).hasMatch() ? QLatin1Char('\'') + cell : cell;
    // A reader set to another list separator (";" where the comma is the decimal mark, tab,
    // "|") splits the cell there and may ignore its quotes: a formula right after such a
    // separator is neutralised too.
    static const QRegularExpression inner(QStringLiteral("([,;\\t|]\\s*\"?)([=+@]|-(?![\\d.\\s]))"));
    out.replace(inner, QStringLiteral("\\1'\\2"));
    return out;
}

QByteArray writeCsv(const QList<QStringList> &rows)
{
    QByteArray out = "\xEF\xBB\xBF";
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &raw : row) {
            const QString cell = neutralisedCell(raw);
            // Quoted also when it holds a separator other readers split on (";" where the
            // comma is the decimal mark, tab, "|"): split there, a field after it would start
            // with whatever follows, "=" too.
            static const QRegularExpression special(QStringLiteral("[,;\\t|\"\\n\\r]"));
            const bool quote =
                cell.contains(special) || cell.startsWith(QLatin1Char(' ')) || cell.endsWith(QLatin1Char(' '));
            cells << (quote ? QLatin1Char('"') + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                              + QLatin1Char('"')
                            : cell);
        }
        out += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

} // namespace quillory::backend
