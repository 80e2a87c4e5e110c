/*
 * Turns the plain text of the tools into a list of typed blocks, and flattens such a list into
 * rows. The parser walks the text line by line and tests each line in a fixed order: blank, table
 * row, heading, numbered item, bullet, and paragraph text last. Paragraph lines are collected and
 * written out as one block before a block of another kind is added, so the blocks keep the order
 * of the text. The row export only reads the finished blocks.
 */
#include "document_model.h"

#include <QRegularExpression>

namespace quillory::backend {

namespace {

QString clean(QString text)
{
    // The marks go before the trim, so the blanks inside "** Total **" are removed too and "Total"
    // is left.
    text.remove(QStringLiteral("**"));
    return text.trimmed();
}

QStringList tableCells(const QString &line)
{
    QString inner = line.trimmed();
    // The outer bars come off first; otherwise "| a | b |" would split into four cells, with an
    // empty one at each end, instead of "a" and "b".
    if (inner.startsWith(QLatin1Char('|')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('|')))
        inner.chop(1);
    QStringList cells;
    for (const QString &cell : inner.split(QLatin1Char('|')))
        cells << clean(cell);
    return cells;
}

} // namespace

DocModel DocModel::fromText(const QString &title, const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    static const QRegularExpression bullet(QStringLiteral("^(\\s*)(?:[-*•]|\\- \\[[ xX]\\])\\s+(.*)$"));
    static const QRegularExpression checkbox(QStringLiteral("^\\[[ xX]\\]\\s+"));
    // At most three digits count as an item number, so a line that starts with "2024. " stays
    // paragraph text.
    static const QRegularExpression numbered(QStringLiteral("^(\\s*)\\d{1,3}[.)]\\s+(.*)$"));
    static const QRegularExpression separator(QStringLiteral("^\\|?\\s*:?-{2,}:?\\s*(\\|\\s*:?-{2,}:?\\s*)*\\|?$"));

    DocModel model;
    model.title = title.trimmed();
    QStringList paragraph;
    int listId = 0;
    // Stays true over blank lines and bullets, so the numbered items around them share one listId.
    // A table row, a heading or paragraph text ends the list.
    bool inNumbered = false;
    auto flush = [&] {
        if (!paragraph.isEmpty()) {
            DocBlock block;
            block.text = clean(paragraph.join(QLatin1Char('\n')));
            model.blocks.append(block);
            paragraph.clear();
        }
    };
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString &raw : normalised.split(QLatin1Char('\n'))) {
        const QString line = raw;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            flush();
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('|')) && trimmed.count(QLatin1Char('|')) >= 2) {
            flush();
            inNumbered = false;
            if (separator.match(trimmed).hasMatch())
                continue;
            if (model.blocks.isEmpty() || model.blocks.last().kind != DocBlock::Kind::table) {
                DocBlock table;
                table.kind = DocBlock::Kind::table;
                model.blocks.append(table);
            }
            model.blocks.last().rows.append(tableCells(trimmed));
            continue;
        }
        if (const auto m = heading.match(trimmed); m.hasMatch()) {
            flush();
            inNumbered = false;
            DocBlock block;
            block.kind = DocBlock::Kind::heading;
            // Levels 4 to 6 become 3, the deepest heading the DOCX writer has a style for.
            block.level = qMin(int(m.captured(1).size()), 3);
            block.text = clean(m.captured(2));
            // A first heading that repeats the title is the title itself.
            if (model.blocks.isEmpty() && block.text.compare(model.title, Qt::CaseInsensitive) == 0)
                continue;
            model.blocks.append(block);
            continue;
        }
        // Matched against the untrimmed line, because the indent in group 1 gives the level: 5
        // blanks make 5 / 2 = 2, and 4 is the deepest.
        if (const auto m = numbered.match(line); m.hasMatch()) {
            flush();
            if (!inNumbered)
                ++listId;
            inNumbered = true;
            DocBlock block;
            block.kind = DocBlock::Kind::numbered;
            block.level = qMin(int(m.captured(1).size() / 2), 4);
            block.listId = listId;
            block.text = clean(m.captured(2));
            model.blocks.append(block);
            continue;
        }
        if (const auto m = bullet.match(line); m.hasMatch()) {
            flush();
            DocBlock block;
            block.kind = DocBlock::Kind::bullet;
            block.level = qMin(int(m.captured(1).size() / 2), 4);
            block.text = clean(m.captured(2).remove(checkbox));
            model.blocks.append(block);
            continue;
        }
        inNumbered = false;
        paragraph << trimmed;
    }
    flush();
    if (model.title.isEmpty()) {
        model.title = QStringLiteral("Document");
        // A leading heading becomes the title and leaves the blocks, so that it is not written
        // twice.
        if (!model.blocks.isEmpty() && model.blocks.first().kind == DocBlock::Kind::heading)
            model.title = model.blocks.takeFirst().text;
    }
    return model;
}

QList<QStringList> DocModel::toRows() const
{
    for (const DocBlock &block : blocks)
        if (block.kind == DocBlock::Kind::table && !block.rows.isEmpty())
            return block.rows;
    QList<QStringList> rows{{QStringLiteral("Section"), QStringLiteral("Item")}};
    // Items ahead of the first heading are listed under the document title.
    QString section = title;
    for (const DocBlock &block : blocks) {
        if (block.kind == DocBlock::Kind::heading)
            section = block.text;
        else if (block.kind != DocBlock::Kind::table)
            rows.append({section, block.text});
    }
    return rows;
}

} // namespace quillory::backend
