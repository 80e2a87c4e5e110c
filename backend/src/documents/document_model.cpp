#include "document_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <QUrl>

namespace quillory::backend {

namespace {

const QString kEscapable = QStringLiteral("\\*_[]()|`");
// How far a mark looks for its end: inline spans are short, and a long line of stray marks
// must not cost time by the square of its length.
constexpr qsizetype kLongestSpan = 2000;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

bool safeLink(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid()
        && ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) ? !parsed.host().isEmpty()
                                                                                   : scheme == QLatin1String("mailto"));
}

class InlineParser {
public:
    explicit InlineParser(const QString &text) : s(text) {}

    QList<TextRun> parse(qsizetype from, qsizetype to, const QString &link)
    {
        current = TextRun{{}, bold, italic, link};
        for (qsizetype i = from; i < to;) {
            const QChar c = s[i];
            if (c == QLatin1Char('\\') && i + 1 < to && kEscapable.contains(s[i + 1])) {
                current.text += s[i + 1];
                i += 2;
                continue;
            }
            if (c == QLatin1Char('*') && i + 1 < to && s[i + 1] == QLatin1Char('*')) {
                if (bold || (i + 2 < to && !s[i + 2].isSpace() && closing(i + 2, to, QStringLiteral("**")) >= 0)) {
                    toggle(bold, link);
                    i += 2;
                    continue;
                }
            } else if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
                const bool opensWord = c == QLatin1Char('*') || i == 0 || !isWordChar(s[i - 1]);
                if (italic && italicMark == c) {
                    toggle(italic, link);
                    ++i;
                    continue;
                }
                if (!italic && opensWord && i + 1 < to && !s[i + 1].isSpace()
                    && closing(i + 1, to, QString(c)) >= 0) {
                    italicMark = c;
                    toggle(italic, link);
                    ++i;
                    continue;
                }
            } else if (c == QLatin1Char('[') && link.isEmpty()) {
                const qsizetype close = nearby(i + 1, QLatin1Char(']'));
                if (close > i + 1 && close + 1 < to && s[close + 1] == QLatin1Char('(')) {
                    const qsizetype end = nearby(close + 2, QLatin1Char(')'));
                    if (end > close + 2 && end < to) {
                        const QString url = s.mid(close + 2, end - close - 2).trimmed();
                        flush(link);
                        if (safeLink(url)) {
                            const QList<TextRun> inner = InlineParser(s).parseWithState(i + 1, close, url, bold, italic);
                            runs += inner;
                        } else {
                            // Not a web or mail address: shown as written, never a link.
                            runs += InlineParser(s).parseWithState(i + 1, close, {}, bold, italic);
                            runs.append(TextRun{QStringLiteral(" (") + url + QLatin1Char(')'), bold, italic, {}});
                        }
                        current = TextRun{{}, bold, italic, link};
                        i = end + 1;
                        continue;
                    }
                }
            }
            current.text += c;
            ++i;
        }
        flush(link);
        return runs;
    }

    QList<TextRun> parseWithState(qsizetype from, qsizetype to, const QString &link, bool isBold, bool isItalic)
    {
        bold = isBold;
        italic = isItalic;
        return parse(from, to, link);
    }

private:
    // The first `c` at or after `from`, within a span's reach; -1 when there is none.
    qsizetype nearby(qsizetype from, QChar c) const
    {
        if (from >= s.size())
            return -1;
        const qsizetype found = QStringView(s).sliced(from, std::min(kLongestSpan, s.size() - from)).indexOf(c);
        return found < 0 ? -1 : from + found;
    }

    // Where `mark` closes a span opened before `from`: not after a blank, and for "_" not
    // inside a word.
    qsizetype closing(qsizetype from, qsizetype to, const QString &mark) const
    {
        to = std::min(to, from + kLongestSpan);
        for (qsizetype j = s.indexOf(mark, from); j >= 0 && j < to; j = s.indexOf(mark, j + 1)) {
            if (j == from || s[j - 1].isSpace() || s[j - 1] == QLatin1Char('\\'))
                continue;
            if (mark == QLatin1String("*") && ((j + 1 < to && s[j + 1] == QLatin1Char('*')) || s[j - 1] == QLatin1Char('*')))
                continue;
            if (mark == QLatin1String("_") && j + 1 < to && isWordChar(s[j + 1]))
                continue;
            return j;
        }
        return -1;
    }

    void toggle(bool &flag, const QString &link)
    {
        flush(link);
        flag = !flag;
        current = TextRun{{}, bold, italic, link};
    }

    void flush(const QString &link)
    {
        if (!current.text.isEmpty()) {
            if (!runs.isEmpty() && runs.last().bold == current.bold && runs.last().italic == current.italic
                && runs.last().link == current.link)
                runs.last().text += current.text;
            else
                runs.append(current);
        }
        current = TextRun{{}, bold, italic, link};
    }

    const QString &s;
    QList<TextRun> runs;
    TextRun current;
    bool bold = false;
    bool italic = false;
    QChar italicMark;
};

QStringList splitCells(const QString &line)
{
    QString inner = line.trimmed();
    if (inner.startsWith(QLatin1Char('|')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('|')) && !inner.endsWith(QStringLiteral("\\|")))
        inner.chop(1);
    QStringList cells;
    QString cell;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size() && inner[i + 1] == QLatin1Char('|')) {
            cell += QStringLiteral("\\|");
            ++i;
        } else if (inner[i] == QLatin1Char('|')) {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += inner[i];
        }
    }
    cells << cell.trimmed();
    return cells;
}

const QRegularExpression &separatorRow()
{
    static const QRegularExpression separator(
        QStringLiteral("^\\|?\\s*:?-{2,}:?\\s*(\\|\\s*:?-{2,}:?\\s*)*\\|?$"));
    return separator;
}

// "- a | b" in a run of such lines: the list marker is not part of the first cell.
QString withoutListMarker(const QString &line)
{
    static const QRegularExpression marker(QStringLiteral("^(?:[-*•]|\\d{1,3}[.)])\\s+"));
    return QString(line).remove(marker);
}

bool sameCells(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (plainText(a[i]).compare(plainText(b[i]), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

} // namespace

QList<TextRun> inlineRuns(const QString &markup)
{
    return InlineParser(markup).parse(0, markup.size(), {});
}

QString plainText(const QString &markup)
{
    QString text;
    for (const TextRun &run : inlineRuns(markup)) {
        text += run.text;
        if (!run.link.isEmpty() && run.link != run.text && run.link != QStringLiteral("mailto:") + run.text)
            text += QStringLiteral(" (") + run.link + QLatin1Char(')');
    }
    return text;
}

QString escapeInline(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (kEscapable.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

DocModel DocModel::fromText(const QString &title, const QString &text, const QStringList &tableHeader)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    static const QRegularExpression bullet(QStringLiteral("^(\\s*)(?:[-*•]|\\- \\[[ xX]\\])\\s+(.*)$"));
    static const QRegularExpression checkbox(QStringLiteral("^\\[[ xX]\\]\\s+"));
    static const QRegularExpression numbered(QStringLiteral("^(\\s*)\\d{1,3}[.)]\\s+(.*)$"));

    DocModel model;
    model.title = plainText(title.trimmed());
    QStringList paragraph;
    int listId = 0;
    bool inNumbered = false;
    bool headerApplied = tableHeader.isEmpty();
    auto flush = [&] {
        if (!paragraph.isEmpty()) {
            DocBlock block;
            block.text = paragraph.join(QLatin1Char('\n')).trimmed();
            model.blocks.append(block);
            paragraph.clear();
        }
    };
    auto addTable = [&](QList<QStringList> rows) {
        if (!headerApplied && !rows.isEmpty()) {
            headerApplied = true;
            if (!sameCells(rows.first(), tableHeader) && rows.first().size() == tableHeader.size()) {
                QStringList header;
                for (const QString &cell : tableHeader)
                    header << escapeInline(cell);
                rows.prepend(header);
            }
        }
        DocBlock table;
        table.kind = DocBlock::Kind::table;
        table.rows = rows;
        model.blocks.append(table);
    };
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString &line = lines[index];
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            flush();
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('|')) && trimmed.count(QLatin1Char('|')) >= 2) {
            flush();
            inNumbered = false;
            QList<QStringList> rows;
            for (; index < lines.size(); ++index) {
                const QString row = lines[index].trimmed();
                if (!row.startsWith(QLatin1Char('|')) || row.count(QLatin1Char('|')) < 2)
                    break;
                if (!separatorRow().match(row).hasMatch())
                    rows.append(splitCells(row));
            }
            --index;
            if (!rows.isEmpty())
                addTable(rows);
            continue;
        }
        // "Action | Owner | Due" lines: a table when two or more of them (one under a known
        // header) share their number of cells.
        if (trimmed.contains(QLatin1Char('|')) && !heading.match(trimmed).hasMatch()) {
            const qsizetype width = splitCells(withoutListMarker(trimmed)).size();
            QList<QStringList> rows;
            qsizetype end = index;
            for (; end < lines.size(); ++end) {
                const QString row = lines[end].trimmed();
                if (row.isEmpty() || !row.contains(QLatin1Char('|')))
                    break;
                if (separatorRow().match(row).hasMatch())
                    continue;
                const QStringList cells = splitCells(withoutListMarker(row));
                if (cells.size() != width)
                    break;
                rows.append(cells);
            }
            const qsizetype needed = !headerApplied && width == tableHeader.size() ? 1 : 2;
            if (width >= 2 && rows.size() >= needed) {
                flush();
                inNumbered = false;
                addTable(rows);
                index = end - 1;
                continue;
            }
        }
        if (const auto m = heading.match(trimmed); m.hasMatch()) {
            flush();
            inNumbered = false;
            DocBlock block;
            block.kind = DocBlock::Kind::heading;
            block.level = qMin(int(m.captured(1).size()), 3);
            block.text = m.captured(2).trimmed();
            // A first heading that repeats the title is the title itself.
            if (model.blocks.isEmpty() && plainText(block.text).compare(model.title, Qt::CaseInsensitive) == 0)
                continue;
            model.blocks.append(block);
            continue;
        }
        if (const auto m = numbered.match(line); m.hasMatch()) {
            flush();
            if (!inNumbered)
                ++listId;
            inNumbered = true;
            DocBlock block;
            block.kind = DocBlock::Kind::numbered;
            block.level = qMin(int(m.captured(1).size() / 2), 4);
            block.listId = listId;
            block.text = m.captured(2).trimmed();
            model.blocks.append(block);
            continue;
        }
        if (const auto m = bullet.match(line); m.hasMatch()) {
            flush();
            DocBlock block;
            QString item = m.captured(2);
            block.kind = checkbox.match(item).hasMatch() ? DocBlock::Kind::checkbox : DocBlock::Kind::bullet;
            block.level = qMin(int(m.captured(1).size() / 2), 4);
            block.text = item.remove(checkbox).trimmed();
            model.blocks.append(block);
            continue;
        }
        inNumbered = false;
        paragraph << trimmed;
    }
    flush();
    if (model.title.isEmpty()) {
        model.title = QStringLiteral("Document");
        if (!model.blocks.isEmpty() && model.blocks.first().kind == DocBlock::Kind::heading)
            model.title = plainText(model.blocks.takeFirst().text);
    }
    return model;
}

QList<QStringList> DocModel::toRows() const
{
    auto plainRow = [](const QStringList &row) {
        QStringList cells;
        for (const QString &cell : row)
            cells << plainText(cell);
        return cells;
    };
    qsizetype tables = 0, others = 0;
    for (const DocBlock &block : blocks) {
        if (block.kind == DocBlock::Kind::table && !block.rows.isEmpty())
            ++tables;
        else if (block.kind != DocBlock::Kind::heading && block.kind != DocBlock::Kind::image)
            ++others;
    }
    if (tables == 1) {
        // The table as it stands; any other text below it, one line per block.
        QList<QStringList> rows;
        for (const DocBlock &block : blocks)
            if (block.kind == DocBlock::Kind::table && !block.rows.isEmpty())
                for (const QStringList &row : block.rows)
                    rows << plainRow(row);
        if (others > 0)
            rows.append(QStringList());
        for (const DocBlock &block : blocks)
            if (block.kind != DocBlock::Kind::table && block.kind != DocBlock::Kind::heading
                && block.kind != DocBlock::Kind::image)
                rows.append({plainText(block.text)});
        return rows;
    }
    QList<QStringList> rows{{QStringLiteral("Section"), QStringLiteral("Item")}};
    QString section = title;
    for (const DocBlock &block : blocks) {
        switch (block.kind) {
        case DocBlock::Kind::heading:
            section = plainText(block.text);
            break;
        case DocBlock::Kind::table:
            for (const QStringList &row : block.rows)
                rows.append(QStringList{section} + plainRow(row));
            break;
        case DocBlock::Kind::image:
            break;
        default:
            rows.append({section, plainText(block.text)});
        }
    }
    return rows;
}

} // namespace quillory::backend
