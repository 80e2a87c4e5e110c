/*
 * Turns the bytes of an uploaded document into the marked plain text the reading tools take.
 * readDocument checks the content against the named format first, then goes the DOCX, PDF or plain
 * text way. For DOCX, the numbering and style tables are read before the body, because each
 * paragraph looks up its list and heading level in them. DocxBody then walks the body with one
 * forward-only XML reader handed from method to method; a method that takes over at a start tag
 * reads through the matching end tag. Failures leave as thrown ApiError values.
 */
#include "document_reader.h"

#include "file_errors.h"
#include "pdf_text.h"
#include "safe_xml.h"
#include "text_decoding.h"
#include "zip_archive.h"

#include <QHash>
#include <QMap>

namespace quillory::backend {

namespace {

// The most text a document is read to (characters); reached only by a file built to hurt
// the reader, or one far longer than any tool here can read.
constexpr qsizetype kMaxTextChars = 32 * 1024 * 1024;

// Builds the error and leaves the throw to the caller. The limit is divided back into units of
// 1024 * 1024, so the message says 32 million.
ApiError tooMuchText()
{
    return unreadableFile(QStringLiteral("The document holds more text than the backend reads (%1 million "
                                         "characters). Save a shorter copy and import that.")
                              .arg(kMaxTextChars / (1024 * 1024)));
}

// Completes the sentence "its content is not ..." in requireFormat: "txt" gives "TXT text", "docx"
// gives "DOCX".
QString label(const QString &format)
{
    if (format == QLatin1String("txt") || format == QLatin1String("csv"))
        return format.toUpper() + QStringLiteral(" text");
    return format.toUpper();
}

// Numbering definitions: for each w:numId and level, whether it counts (decimal, letters,
// roman) or shows a bullet.
struct Numbering {
    QHash<QString, QString> abstractOf; // numId -> abstractNumId
    QHash<QString, QHash<int, bool>> ordered; // abstractNumId -> level -> counted
    // In twips. Having an entry here is also what marks a list as one-level.
    QHash<QString, int> singleLevelIndent; // abstractNumId of a one-level list -> its left indent

    bool isOrdered(const QString &numId, int level) const
    {
        // A level without a definition of its own takes the answer of level 0; an unknown list
        // counts as bullets.
        const auto levels = ordered.value(abstractOf.value(numId));
        return levels.value(level, levels.value(0, false));
    }

    // One-level lists (Word's "List Bullet 2" and the like) nest by indent: 360 twips a step.
    int nesting(const QString &numId, int level) const
    {
        const auto indent = singleLevelIndent.constFind(abstractOf.value(numId));
        if (indent == singleLevelIndent.constEnd())
            return level;
        // 360 twips give 0, 720 give 1, 1080 give 2; an indent below one step is held at 0.
        return qMax(0, int(qRound(*indent / 360.0)) - 1);
    }

    // One pass over numbering.xml. abstractId, level and numId remember which element the reader
    // is inside, so the child elements can be filed under the right key. Empty input gives empty
    // tables, with which each list reads as bullets.
    static Numbering read(const QByteArray &xml)
    {
        Numbering numbering;
        if (xml.isEmpty())
            return numbering;
        SafeXml reader(xml);
        QString abstractId;
        QString numId;
        int level = 0;
        while (reader.next()) {
            if (reader.isStart(QLatin1String("abstractNum"))) {
                abstractId = reader.attr(QLatin1String("w:abstractNumId"));
            } else if (reader.isStart(QLatin1String("lvl"))) {
                level = reader.attr(QLatin1String("w:ilvl")).toInt();
            } else if (reader.isStart(QLatin1String("multiLevelType")) && !abstractId.isEmpty()) {
                // 360 is the starting value and means nesting 0. It stays when level 0 gives no
                // indent, and its presence lets the indent branch below pass over multi-level
                // lists.
                if (reader.attr(QLatin1String("w:val")) == QLatin1String("singleLevel"))
                    numbering.singleLevelIndent.insert(abstractId, 360);
            } else if (reader.isStart(QLatin1String("ind")) && level == 0
                       && numbering.singleLevelIndent.contains(abstractId)) {
                // The same indent goes by either of two attribute names, so the second is tried
                // when the first is absent.
                QString left = reader.attr(QLatin1String("w:left"));
                if (left.isEmpty())
                    left = reader.attr(QLatin1String("w:start"));
                if (!left.isEmpty())
                    numbering.singleLevelIndent.insert(abstractId, left.toInt());
            } else if (reader.isStart(QLatin1String("numFmt")) && !abstractId.isEmpty()) {
                const QString fmt = reader.attr(QLatin1String("w:val"));
                // Everything but "bullet" and "none" counts, so letters and roman numerals are
                // ordered too; the body still writes them as digits.
                numbering.ordered[abstractId][level] = fmt != QLatin1String("bullet") && fmt != QLatin1String("none");
            } else if (reader.isEnd(QLatin1String("abstractNum"))) {
                // Cleared so that a later numFmt outside a definition is not filed under this one.
                abstractId.clear();
            } else if (reader.isStart(QLatin1String("num"))) {
                numId = reader.attr(QLatin1String("w:numId"));
            } else if (reader.isStart(QLatin1String("abstractNumId")) && !numId.isEmpty()) {
                numbering.abstractOf.insert(numId, reader.attr(QLatin1String("w:val")));
            }
        }
        return numbering;
    }
};

// Paragraph styles: heading level and list numbering, following "based on" links.
struct Styles {
    struct Style {
        QString name;
        QString basedOn;
        QString numId;
        // Zero-based as in the file: 0 is the first heading level, -1 means the style sets none.
        int outline = -1;
    };
    // Keyed by w:styleId, which is what paragraphs and basedOn refer to, not by the display name.
    QHash<QString, Style> byId;

    static Styles read(const QByteArray &xml)
    {
        Styles styles;
        if (xml.isEmpty())
            return styles;
        SafeXml reader(xml);
        QString id;
        while (reader.next()) {
            if (reader.isStart(QLatin1String("style"))) {
                id = reader.attr(QLatin1String("w:styleId"));
                // The entry is made at once, so a style with no further details is still known and
                // its chain can be followed.
                styles.byId.insert(id, {});
            } else if (id.isEmpty()) {
                // Skips what stands outside a style, such as document defaults, which has no entry
                // to go to.
                continue;
            } else if (reader.isStart(QLatin1String("name"))) {
                // Lower case, because headingLevel compares with "title" and "heading ".
                styles.byId[id].name = reader.attr(QLatin1String("w:val")).toLower();
            } else if (reader.isStart(QLatin1String("basedOn"))) {
                styles.byId[id].basedOn = reader.attr(QLatin1String("w:val"));
            } else if (reader.isStart(QLatin1String("numId"))) {
                styles.byId[id].numId = reader.attr(QLatin1String("w:val"));
            } else if (reader.isStart(QLatin1String("outlineLvl"))) {
                styles.byId[id].outline = reader.attr(QLatin1String("w:val")).toInt();
            } else if (reader.isEnd(QLatin1String("style"))) {
                id.clear();
            }
        }
        return styles;
    }

    // 1 for a title or first-level heading, 2.. below; 0 for body text.
    int headingLevel(QString id) const
    {
        // Ten steps at most, since styles based on each other in a circle would otherwise keep the
        // loop going. An id not in the table ends it as well.
        for (int depth = 0; depth < 10 && byId.contains(id); ++depth) {
            // On a const hash this yields a copy that the reference keeps alive, so changing id
            // below does not disturb it.
            const Style &style = byId[id];
            if (style.name == QLatin1String("title"))
                return 1;
            // The name is tried before the outline level. "heading 2" gives 2, "heading 9" is held
            // at 6, and a name without a readable number gives 1.
            if (style.name.startsWith(QLatin1String("heading ")))
                return qBound(1, style.name.mid(8).toInt(), 6);
            // Outline 0 becomes level 1 and 8 is held at 6. Word uses 9 for body text, hence the
            // upper bound.
            if (style.outline >= 0 && style.outline < 9)
                return qMin(style.outline + 1, 6);
            id = style.basedOn;
        }
        return 0;
    }

    // The list of the nearest style in the chain that names one. The result may be "0", which the
    // caller turns into no list.
    QString numId(QString id) const
    {
        for (int depth = 0; depth < 10 && byId.contains(id); ++depth) {
            if (!byId[id].numId.isEmpty())
                return byId[id].numId;
            id = byId[id].basedOn;
        }
        return {};
    }
};

// What one w:p element holds, before it is laid out as a line.
struct Paragraph {
    QString text;
    QString style;
    QString numId;
    int level = 0;
    // Set when the paragraph names a list itself, even "0", so that the style's list does not
    // replace it.
    bool hasNumbering = false;
};

// Collects the output lines of one document; lines, counters and the character total build up over
// a read, so an object serves one body.
class DocxBody {
public:
    DocxBody(const Numbering &numbering, const Styles &styles) : m_numbering(numbering), m_styles(styles) { }

    // Paragraphs and tables are found at whatever depth they stand. Both handlers consume their
    // element whole, so this loop does not meet a table's paragraphs again.
    QString read(const QByteArray &xml)
    {
        SafeXml reader(xml);
        while (reader.next()) {
            if (reader.isStart(QLatin1String("p")))
                emitParagraph(paragraph(reader));
            else if (reader.isStart(QLatin1String("tbl")))
                table(reader);
        }
        return m_lines.join(QLatin1Char('\n')).trimmed();
    }

private:
    // Expects the reader on the start tag of a w:p and leaves it on the matching end tag.
    Paragraph paragraph(SafeXml &reader)
    {
        Paragraph p;
        int depth = 0;
        bool inText = false;
        while (reader.next(true)) {
            if (reader.isCharacters()) {
                // Characters outside w:t are dropped, for instance the field code " PAGE " in a
                // w:instrText.
                if (inText) {
                    p.text += reader.text();
                    // Checked while the text grows, because emitParagraph could add it to the
                    // total only once it is complete.
                    if (p.text.size() > kMaxTextChars)
                        throw tooMuchText();
                }
                continue;
            }
            const bool start = reader.isStartElement();
            const auto name = reader.name();
            if (start && name == QLatin1String("p")) {
                ++depth; // a paragraph inside a text box
            } else if (!start && name == QLatin1String("p")) {
                // At depth 0 this is the end of the paragraph we started on; a higher depth means
                // an inner one has closed.
                if (depth-- == 0)
                    break;
            } else if (name == QLatin1String("t")) {
                inText = start;
            } else if (start && name == QLatin1String("tab")) {
                p.text += QLatin1Char('\t');
            } else if (start && (name == QLatin1String("br") || name == QLatin1String("cr"))) {
                p.text += QLatin1Char('\n');
            } else if (start && name == QLatin1String("pStyle")) {
                p.style = reader.attr(QLatin1String("w:val"));
            } else if (start && name == QLatin1String("ilvl")) {
                p.level = reader.attr(QLatin1String("w:val")).toInt();
            } else if (start && name == QLatin1String("numId")) {
                p.numId = reader.attr(QLatin1String("w:val"));
                p.hasNumbering = true;
            }
        }
        // The style's list must be fetched before the test for "0", as a style can carry that
        // value too.
        if (!p.hasNumbering)
            p.numId = m_styles.numId(p.style);
        // List 0 is Word's way of taking a paragraph out of its list.
        if (p.numId == QLatin1String("0"))
            p.numId.clear();
        // Word has nine levels, 0 to 8. emitParagraph sizes its counters by this number, so a
        // negative or huge one must not get through.
        p.level = qBound(0, p.level, 8);
        return p;
    }

    void emitParagraph(const Paragraph &p)
    {
        const QString text = p.text.trimmed();
        // One more for the line break that joins the lines.
        m_chars += text.size() + 1;
        if (m_chars > kMaxTextChars)
            throw tooMuchText();
        if (text.isEmpty()) {
            blank();
            return;
        }
        // A heading style that also belongs to a list does not pass here and is written as a list
        // item.
        if (const int level = m_styles.headingLevel(p.style); level > 0 && p.numId.isEmpty()) {
            blank();
            m_lines << QString(level, QLatin1Char('#')) + QLatin1Char(' ') + text;
            return;
        }
        if (p.numId.isEmpty()) {
            // Body text ends the running lists, so the next numbered item starts at 1.
            m_counters.clear();
            m_lines << text;
            return;
        }
        // A one-level list takes its nesting from an indent the file sets freely; the bound keeps
        // the line to 16 blanks of indent.
        const int nesting = qBound(0, m_numbering.nesting(p.numId, p.level), 8);
        const QString indent(nesting * 2, QLatin1Char(' '));
        // A style id such as "ListNumber" counts as numbered even when the definition does not say
        // so.
        if (m_numbering.isOrdered(p.numId, p.level) || p.style.contains(QLatin1String("Number"))) {
            QList<int> &counters = m_counters[p.numId];
            // Resizing adds zeros for deeper levels and drops those below the current one, so
            // sublists restart. Levels 0, 1, 1, 0, 1 print 1, 1, 2, 2, 1.
            counters.resize(p.level + 1);
            ++counters[p.level];
            m_lines << indent + QString::number(counters[p.level]) + QStringLiteral(". ") + text;
        } else {
            m_lines << indent + QStringLiteral("- ") + text;
        }
    }

    // Writes one line per row. Tables inside a cell are flattened into that cell: their rows and
    // cells are ignored and their paragraphs joined by blanks, while the cell's own paragraphs are
    // joined by " / ".
    void table(SafeXml &reader)
    {
        blank();
        QStringList row;
        QString cell;
        int nested = 0;
        while (reader.next()) {
            if (reader.isStart(QLatin1String("tbl"))) {
                ++nested;
            } else if (reader.isEnd(QLatin1String("tbl"))) {
                if (nested-- == 0)
                    break;
            } else if (nested > 0) {
                if (reader.isStart(QLatin1String("p"))) {
                    const QString text = paragraph(reader).text.simplified();
                    if (!text.isEmpty())
                        cell += (cell.isEmpty() ? QString() : QStringLiteral(" ")) + text;
                }
            } else if (reader.isStart(QLatin1String("tr"))) {
                row.clear();
            } else if (reader.isStart(QLatin1String("tc"))) {
                cell.clear();
            } else if (reader.isStart(QLatin1String("p"))) {
                // simplified() turns line breaks and tabs into single blanks; a break left in
                // would split the row over two lines.
                const QString text = paragraph(reader).text.simplified();
                if (!text.isEmpty())
                    cell += (cell.isEmpty() ? QString() : QStringLiteral(" / ")) + text;
            } else if (reader.isEnd(QLatin1String("tc"))) {
                // A bar in the text would read as a cell border.
                row << cell.replace(QLatin1Char('|'), QLatin1Char('/'));
            } else if (reader.isEnd(QLatin1String("tr"))) {
                // The exact length of the line with its break: cells "ab" and "c" make 3 + 6 + 2 =
                // 11.
                m_chars += row.join(QString()).size() + 3 * row.size() + 2;
                if (m_chars > kMaxTextChars)
                    throw tooMuchText();
                m_lines << QStringLiteral("| ") + row.join(QStringLiteral(" | ")) + QStringLiteral(" |");
            }
        }
        blank();
    }

    // Ends a block: numbering restarts, and one empty line follows unless the output is empty or
    // already ends with one.
    void blank()
    {
        m_counters.clear();
        if (!m_lines.isEmpty() && !m_lines.last().isEmpty())
            m_lines << QString();
    }

    // Held by reference, so both tables must outlive this object.
    const Numbering &m_numbering;
    const Styles &m_styles;
    QStringList m_lines;
    // List id to the last number given at each level.
    QHash<QString, QList<int>> m_counters;
    qsizetype m_chars = 0;
};

} // namespace

QString sniffFormat(const QByteArray &data)
{
    // The PDF mark may stand a little way into the file, so the first 1024 bytes are searched.
    if (data.left(1024).contains("%PDF-"))
        return QStringLiteral("pdf");
    if (data.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return QStringLiteral("ole");
    if (data.startsWith("PK\x03\x04")) {
        // The directory is at the end; ZipArchive reads it with its limits.
        try {
            const ZipArchive zip(data);
            if (zip.contains(QStringLiteral("word/document.xml")))
                return QStringLiteral("docx");
            if (zip.contains(QStringLiteral("xl/workbook.xml")))
                return QStringLiteral("xlsx");
            if (zip.contains(QStringLiteral("ppt/presentation.xml")))
                return QStringLiteral("pptx");
            return QStringLiteral("zip");
        } catch (const ApiError &) {
            // An archive that cannot be opened is still reported as "zip"; requireFormat opens it
            // again to get the reason.
            return QStringLiteral("zip");
        }
    }
    return looksLikeText(data) ? QStringLiteral("text") : QStringLiteral("binary");
}

void requireFormat(const QByteArray &data, const QString &format)
{
    const QString found = sniffFormat(data);
    const bool textual = format == QLatin1String("txt") || format == QLatin1String("csv");
    // A text that mentions "%PDF-" near its start (notes about PDF files, say) is still text.
    if (found == format || (textual && (found == QLatin1String("text") || (found == QLatin1String("pdf") && looksLikeText(data)))))
        return;
    if (found == QLatin1String("ole") && !textual)
        throw unreadableFile(QStringLiteral("The file is protected with a password or saved in an old Office format. "
                                            "Save it as an unprotected .%1 file and import that.")
                                 .arg(format));
    if (found == QLatin1String("zip") && data.startsWith("PK\x03\x04") && !textual) {
        // An intact archive of another kind passes this and gets the mismatch message below.
        ZipArchive probe(data); // throws the precise reason (locked, too large, damaged)
        Q_UNUSED(probe);
    }
    throw mismatchedFile(QStringLiteral("The file is named .%1 but its content is not %2.").arg(format, label(format)));
}

QString readDocxText(const QByteArray &data)
{
    ZipArchive zip(data);
    const Numbering numbering = Numbering::read(zip.read(QStringLiteral("word/numbering.xml")));
    const Styles styles = Styles::read(zip.read(QStringLiteral("word/styles.xml")));
    const QByteArray body = zip.read(QStringLiteral("word/document.xml"));
    // Empty numbering or styles are accepted, an empty body is not.
    if (body.isEmpty())
        throw unreadableFile(QStringLiteral("The Word file has no document text."));
    return DocxBody(numbering, styles).read(body);
}

ReadDocument readDocument(const QByteArray &data, const QString &format)
{
    requireFormat(data, format);
    ReadDocument document;
    document.format = format;
    if (format == QLatin1String("docx")) {
        document.text = readDocxText(data);
    } else if (format == QLatin1String("pdf")) {
        const QStringList pages = pdfPageTexts(data);
        // Counts blank pages too, though they add no text: three pages with an empty second give 3
        // here and two parts below.
        document.pages = int(pages.size());
        QStringList parts;
        for (const QString &page : pages)
            if (!page.trimmed().isEmpty())
                parts << page.trimmed();
        document.text = parts.join(QStringLiteral("\n\n"));
    } else {
        document.text = decodeText(data);
        // The pair goes first; replacing single returns first would turn it into two line breaks.
        document.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        document.text = document.text.trimmed();
    }
    return document;
}

} // namespace quillory::backend
