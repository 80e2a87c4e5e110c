/*
 * Produces a copy of an XLSX with flagged rows highlighted and one sheet added, by editing the
 * text of its XML parts in place. Scanner gives the offset of each token, the functions collect
 * Edits against the unchanged text, and applied() carries them out together, so whatever lies
 * between the edits keeps its exact form. markedWorkbookCopy() drives this: it follows the
 * relationships to the sheets, gathers the styles their marked cells use, builds the filled
 * styles, and then writes the archive entry by entry. The styles have to come before the sheets,
 * because markedSheet() needs the map from old style indexes to new ones. Input it cannot follow
 * ends in an unreadableFile() exception.
 */
#include "xlsx_copy.h"

#include "file_errors.h"
#include "zip_archive.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace quillory::backend {

namespace {

const QString kRelationships = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// One change to a part's text: replace [from, to) with `text`.
struct Edit {
    // Offsets into the unedited text; equal offsets make a pure insertion.
    qsizetype from = 0;
    qsizetype to = 0;
    QString text;
};

// Works from the back to the front, so a replacement never shifts the offsets still to come. Edits
// must not overlap, and two that start at the same offset have no defined order.
QString applied(QString text, QList<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.from > b.from; });
    for (const Edit &edit : edits)
        text.replace(edit.from, edit.to - edit.from, edit.text);
    return text;
}

// Reads a part's XML with the offsets of every token; a DTD is refused as in every reader.
class Scanner : public QXmlStreamReader {
public:
    explicit Scanner(const QString &text) : QXmlStreamReader(text) {}
    // The next token; `start` is where it begins in the text.
    bool step()
    {
        // Before readNext() the reader stands just past the previous token, which is where the
        // next one begins. After the call, characterOffset() is the token's end, so callers can
        // cut out [start, characterOffset()).
        start = characterOffset();
        const TokenType token = readNext();
        if (token == DTD || token == EntityReference)
            throw unreadableFile(QStringLiteral("The workbook holds XML with entity declarations."));
        if (token == Invalid)
            throw unreadableFile(QStringLiteral("The workbook holds damaged XML: %1").arg(errorString()));
        // False at the end of the document, so a caller's loop stops without seeing that last
        // token.
        return !atEnd();
    }
    qsizetype start = 0;
};

// Keeps the colon ("x:row" gives "x:") so the result can be put straight in front of an element
// name. Added elements need the prefix of their neighbours to land in the same namespace.
QString prefixOf(const QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : qualified.left(colon + 1).toString();
}

// Works on the raw text of a start tag, replacing the attribute if it is there and otherwise
// adding it before the closing ">" or "/>". The leading \s in the pattern keeps a short name such
// as "s" from matching the end of a longer one.
QString withAttribute(QString tag, const QString &name, const QString &value)
{
    const QRegularExpression existing(QStringLiteral("\\s%1=\"[^\"]*\"").arg(QRegularExpression::escape(name)));
    const QString attribute = QStringLiteral(" %1=\"%2\"").arg(name, value);
    if (existing.match(tag).hasMatch())
        return tag.replace(existing, attribute);
    const qsizetype end = tag.endsWith(QStringLiteral("/>")) ? tag.size() - 2 : tag.size() - 1;
    return tag.insert(end, attribute);
}

QString withoutAttribute(QString tag, const QString &name)
{
    return tag.remove(QRegularExpression(QStringLiteral("\\s%1=\"[^\"]*\"").arg(QRegularExpression::escape(name))));
}

// styles.xml with a yellow fill and, for every style a marked cell uses, a copy of it with
// that fill; `filled` maps each style index to its filled copy.
QString stylesWithFill(const QString &styles, const QSet<int> &used, QHash<int, int> &filled)
{
    Scanner xml(styles);
    QList<Edit> edits;
    // Both count the entries already present, which makes each also the index of the next one
    // appended: with 2 fills the yellow one becomes fillId 2.
    int fills = 0, xfs = 0;
    // The xf elements of cellStyleXfs look the same, but cells index only those in cellXfs, so
    // only these are counted.
    bool inFills = false, inCellXfs = false;
    qsizetype xfStart = -1;
    QStringList xfTexts;
    QString fillsPrefix;
    while (xml.step()) {
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("fills")) {
                inFills = true;
                fillsPrefix = prefixOf(xml.qualifiedName());
            } else if (name == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inFills && name == QLatin1String("fill")) {
                ++fills;
            } else if (inCellXfs && name == QLatin1String("xf")) {
                xfStart = xml.start;
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("fills")) {
                inFills = false;
                edits.append({xml.start, xml.start,
                              QStringLiteral("<%1fill><%1patternFill patternType=\"solid\"><%1fgColor rgb=\"FFFFF2A8\"/>"
                                             "<%1bgColor indexed=\"64\"/></%1patternFill></%1fill>")
                                  .arg(fillsPrefix)});
            } else if (inCellXfs && name == QLatin1String("xf") && xfStart >= 0) {
                // Runs from the start tag to the end of the end tag, so nested alignment and
                // protection are copied along. A self-closing xf reports an end of no length and
                // gives just its tag.
                xfTexts << styles.mid(xfStart, xml.characterOffset() - xfStart);
                ++xfs;
                xfStart = -1;
            } else if (name == QLatin1String("cellXfs")) {
                inCellXfs = false;
                QString added;
                // Sorted so that the new indexes do not depend on the set's iteration order.
                QList<int> order(used.begin(), used.end());
                std::sort(order.begin(), order.end());
                for (const int style : order) {
                    // A style index beyond the list falls back to style 0.
                    const QString source = xfTexts.value(style, xfTexts.value(0));
                    if (source.isEmpty())
                        continue;
                    const qsizetype tagEnd = source.indexOf(QLatin1Char('>')) + 1;
                    QString tag = source.left(tagEnd);
                    // The format stores fills before cellXfs, so `fills` is final by now and is
                    // the index of the yellow fill.
                    tag = withAttribute(withAttribute(tag, QStringLiteral("fillId"), QString::number(fills)),
                                        QStringLiteral("applyFill"), QStringLiteral("1"));
                    // The index has to match the order in which the copies are appended. With 5
                    // formats and styles 0 and 3 in use, 0 maps to 5 and 3 to 6; this relies on
                    // `filled` arriving empty.
                    filled.insert(style, xfs + int(filled.size()));
                    added += tag + source.mid(tagEnd);
                }
                edits.append({xml.start, xml.start, added});
            }
        }
    }
    if (xml.hasError())
        throw unreadableFile(QStringLiteral("The workbook's styles are damaged."));
    // Without a list of fills there is no place for the yellow one, and the copied formats would
    // point at nothing.
    if (fillsPrefix.isNull() && fills == 0)
        throw unreadableFile(QStringLiteral("The workbook has no fills to extend."));
    QString out = applied(styles, edits);
    // The counts follow what the lists now hold.
    out.replace(QRegularExpression(QStringLiteral("(<(?:\\w+:)?fills\\b[^>]*\\scount=\")\\d+")),
                QStringLiteral("\\1%1").arg(fills + 1));
    // 5 formats and 2 copies give 7. The pattern has one group, so Qt reads "\17" as group 1
    // followed by the digit 7.
    out.replace(QRegularExpression(QStringLiteral("(<(?:\\w+:)?cellXfs\\b[^>]*\\scount=\")\\d+")),
                QStringLiteral("\\1%1").arg(xfs + filled.size()));
    return out;
}

// The styles the marked cells of a sheet use, and whether the sheet's rows can be marked.
QSet<int> stylesInRows(const QString &sheet, const SheetMarks &marks)
{
    // Style 0 is included from the start because the note cell of a highlighted row uses its
    // filled copy, even if no cell in the row has that style.
    QSet<int> used{0};
    Scanner xml(sheet);
    int row = -1;
    while (xml.step()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row"))
            row = xml.attributes().value(QLatin1String("r")).toInt() - 1;
        else if (xml.name() == QLatin1String("c") && marks.highlighted.contains(row))
            used.insert(xml.attributes().value(QLatin1String("s")).toInt());
    }
    return used;
}

// Letters count from 1 with no zero digit, hence the n - 1 at each step. Column 27, row 4: n = 28
// gives "B", then n = 1 gives "A", so the result is "AB5".
QString cellReference(int column, int row)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters + QString::number(row + 1);
}

// The text sits in the cell itself, so the workbook's shared strings need no change. Style 0 is
// the default and is left out. The four values go in through one arg() call, so a "%1" inside the
// text is not taken for a placeholder.
QString inlineCell(const QString &prefix, int column, int row, const QString &text, int style)
{
    return QStringLiteral("<%1c r=\"%2\"%3 t=\"inlineStr\"><%1is><%1t xml:space=\"preserve\">%4</%1t></%1is></%1c>")
        .arg(prefix, cellReference(column, row), style ? QStringLiteral(" s=\"%1\"").arg(style) : QString(),
             text.toHtmlEscaped());
}

// Makes up to three kinds of edit: the start tags of rows with a note, the start tags of cells in
// highlighted rows, and a note cell before the row's end tag. `filled` must come from
// stylesWithFill() run over the styles of these same rows.
QString markedSheet(const QString &sheet, const SheetMarks &marks, const QHash<int, int> &filled)
{
    Scanner xml(sheet);
    QList<Edit> edits;
    int row = -1;
    int lastRow = -1;
    QString prefix;
    while (xml.step()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
            row = xml.attributes().value(QLatin1String("r")).toInt() - 1;
            // The row number is optional in the format; a row without one follows the row before
            // it.
            if (row < 0)
                row = lastRow + 1;
            lastRow = row;
            prefix = prefixOf(xml.qualifiedName());
            if (marks.notes.contains(row)) {
                // "spans" only hints at the row's cells; it no longer would.
                const QString tag = sheet.mid(xml.start, xml.characterOffset() - xml.start);
                edits.append({xml.start, xml.characterOffset(), withoutAttribute(tag, QStringLiteral("spans"))});
            }
        } else if (xml.isStartElement() && xml.name() == QLatin1String("c") && marks.highlighted.contains(row)) {
            const QString tag = sheet.mid(xml.start, xml.characterOffset() - xml.start);
            const int style = xml.attributes().value(QLatin1String("s")).toInt();
            // Only the start tag is replaced, so the cell's formula and value stay untouched.
            edits.append({xml.start, xml.characterOffset(),
                          withAttribute(tag, QStringLiteral("s"), QString::number(filled.value(style)))});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row") && marks.notes.contains(row)) {
            // A row can have a note without being highlighted; its note cell then keeps the
            // default look.
            const int style = marks.highlighted.contains(row) ? filled.value(0) : 0;
            // A self-closing row ends where it starts: the note goes inside a closed copy.
            const QString closing = sheet.mid(xml.start, xml.characterOffset() - xml.start);
            // No text here means a self-closing row, which has no inside to take the note, so the
            // copy is given up.
            if (closing.isEmpty())
                throw unreadableFile(QStringLiteral("An empty row holds a flagged value."));
            // The note becomes the last cell of the row. Cells are stored in column order, so
            // flagColumn has to lie to the right of the row's other cells.
            edits.append({xml.start, xml.start, inlineCell(prefix, marks.flagColumn, row, marks.notes.value(row), style)});
        }
    }
    if (xml.hasError())
        throw unreadableFile(QStringLiteral("A worksheet of the workbook is damaged."));
    return applied(sheet, edits);
}

QString sheetXmlOf(const XlsxSheet &sheet)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                 "<sheetData>");
    for (int r = 0; r < sheet.rows.size(); ++r) {
        xml += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < sheet.rows[r].size(); ++c) {
            const SheetCell &cell = sheet.rows[r][c];
            // 17 significant digits are enough to bring back the same double.
            if (cell.kind == SheetCell::Kind::number)
                xml += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(cellReference(c, r), QString::number(cell.number, 'g', 17));
            else if (cell.kind != SheetCell::Kind::empty)
                xml += inlineCell(QString(), c, r, cell.text, 0);
        }
        xml += QStringLiteral("</row>");
    }
    return xml + QStringLiteral("</sheetData></worksheet>");
}

// Turns a relationship target into an archive entry name. "worksheets/sheet1.xml" is relative to
// xl/ and becomes "xl/worksheets/sheet1.xml"; "/xl/worksheets/sheet1.xml" only loses its slash,
// since entry names have none.
QString resolved(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = (QStringLiteral("xl/") + target).split(QLatin1Char('/'));
    QStringList path;
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            path.removeLast();
        else if (part != QLatin1String("."))
            path << part;
    }
    return path.join(QLatin1Char('/'));
}

} // namespace

// marks[i] belongs to the i-th sheet of the workbook whose part exists, so the caller must list
// its marks in that order. The original bytes are only read.
QByteArray markedWorkbookCopy(const QByteArray &original, const QList<SheetMarks> &marks, const XlsxSheet &appended)
{
    ZipArchive zip(original);
    const QString workbook = QString::fromUtf8(zip.read(QStringLiteral("xl/workbook.xml")));
    const QString workbookRels = QString::fromUtf8(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
    const QString types = QString::fromUtf8(zip.read(QStringLiteral("[Content_Types].xml")));
    const QString styles = QString::fromUtf8(zip.read(QStringLiteral("xl/styles.xml")));
    if (workbook.isEmpty() || workbookRels.isEmpty() || types.isEmpty() || styles.isEmpty())
        throw unreadableFile(QStringLiteral("The workbook lacks a part the copy needs."));

    QHash<QString, QString> targets;
    QStringList relationshipIds;
    {
        Scanner xml(workbookRels);
        while (xml.step())
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                relationshipIds << xml.attributes().value(QLatin1String("Id")).toString();
                targets.insert(relationshipIds.last(), resolved(xml.attributes().value(QLatin1String("Target")).toString()));
            }
    }
    // The sheets in the order the reader lists them (worksheets that exist), their names and ids.
    QStringList paths, names;
    int highestId = 0;
    qsizetype sheetsEnd = -1;
    QString sheetsPrefix;
    {
        Scanner xml(workbook);
        while (xml.step()) {
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                QString id;
                // Looked up by namespace, not as "r:id", because a file may bind another prefix to
                // it.
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("id") && a.namespaceUri() == kRelationships)
                        id = a.value().toString();
                highestId = std::max(highestId, xml.attributes().value(QLatin1String("sheetId")).toInt());
                names << xml.attributes().value(QLatin1String("name")).toString();
                const QString path = targets.value(id);
                // A sheet without a part is left out of `paths`, but its name and id still count
                // as taken.
                if (zip.contains(path))
                    paths << path;
            } else if (xml.isEndElement() && xml.name() == QLatin1String("sheets")) {
                sheetsEnd = xml.start;
                sheetsPrefix = prefixOf(xml.qualifiedName());
            }
        }
    }
    // Fewer paths than marks would make paths[i] below run past the end and pair marks with the
    // wrong sheets.
    if (sheetsEnd < 0 || paths.size() < marks.size())
        throw unreadableFile(QStringLiteral("The workbook's sheets are not where its parts say."));

    QSet<int> used;
    // One set serves all sheets, because they share a single styles.xml.
    for (int i = 0; i < marks.size(); ++i)
        if (!marks[i].highlighted.isEmpty() || !marks[i].notes.isEmpty())
            used += stylesInRows(QString::fromUtf8(zip.read(paths[i])), marks[i]);
    QHash<int, int> filled;
    const QString newStyles = stylesWithFill(styles, used, filled);

    // Spreadsheet programs treat sheet names that differ only in case as the same, so a workbook
    // with "findings" gets "Findings (2)" when "Findings" is asked for.
    QString name = appended.name;
    for (int n = 2; names.contains(name, Qt::CaseInsensitive); ++n)
        name = appended.name + QStringLiteral(" (%1)").arg(n);
    // The first free number, which need not match the sheetId: sheet1 to sheet3 present gives
    // sheet4.
    int part = 1;
    while (zip.contains(QStringLiteral("xl/worksheets/sheet%1.xml").arg(part)))
        ++part;
    QString relationshipId = QStringLiteral("rIdQuillory1");
    for (int n = 2; relationshipIds.contains(relationshipId); ++n)
        relationshipId = QStringLiteral("rIdQuillory%1").arg(n);
    const QString partName = QStringLiteral("xl/worksheets/sheet%1.xml").arg(part);

    ZipWriter out;
    // Entries keep their order. Those not rewritten below pass through with the content they had,
    // which is how charts, shared strings and the rest survive.
    for (const QString &entry : zip.names()) {
        const qsizetype sheet = paths.indexOf(entry);
        if (entry == QLatin1String("xl/workbook.xml")) {
            // Inserted just before the end of the sheet list, which makes the new sheet the last
            // tab. The element declares "r" itself, so it works whatever prefixes the workbook
            // defines.
            out.add(entry, applied(workbook, {{sheetsEnd, sheetsEnd,
                                                QStringLiteral("<%1sheet xmlns:r=\"%2\" name=\"%3\" sheetId=\"%4\" r:id=\"%5\"/>")
                                                    .arg(sheetsPrefix, kRelationships, name.toHtmlEscaped())
                                                    .arg(highestId + 1)
                                                    .arg(relationshipId)}})
                               .toUtf8());
        } else if (entry == QLatin1String("xl/_rels/workbook.xml.rels")) {
            const qsizetype end = workbookRels.lastIndexOf(QStringLiteral("</Relationships>"));
            if (end < 0)
                throw unreadableFile(QStringLiteral("The workbook's relationships are damaged."));
            out.add(entry, applied(workbookRels, {{end, end,
                                                   QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/worksheet\" "
                                                                  "Target=\"worksheets/sheet%3.xml\"/>")
                                                       .arg(relationshipId, kRelationships)
                                                       .arg(part)}})
                               .toUtf8());
        } else if (entry == QLatin1String("[Content_Types].xml")) {
            const qsizetype end = types.lastIndexOf(QStringLiteral("</Types>"));
            if (end < 0)
                throw unreadableFile(QStringLiteral("The workbook's content types are damaged."));
            // Registers the new part as a worksheet; along with the workbook entry and the
            // relationship, it is the third place that has to name it.
            out.add(entry, applied(types, {{end, end,
                                            QStringLiteral("<Override PartName=\"/%1\" ContentType=\"application/"
                                                           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                                                .arg(partName)}})
                               .toUtf8());
        } else if (entry == QLatin1String("xl/styles.xml")) {
            out.add(entry, newStyles.toUtf8());
        } else if (sheet >= 0 && sheet < marks.size()
                   && (!marks[sheet].highlighted.isEmpty() || !marks[sheet].notes.isEmpty())) {
            out.add(entry, markedSheet(QString::fromUtf8(zip.read(entry)), marks[sheet], filled).toUtf8());
        } else if (!entry.endsWith(QLatin1Char('/'))) {
            out.add(entry, zip.read(entry));
        }
    }
    // The name was chosen to be absent from the archive, so this cannot duplicate a copied entry.
    out.add(partName, sheetXmlOf(appended).toUtf8());
    return out.finish();
}

} // namespace quillory::backend
