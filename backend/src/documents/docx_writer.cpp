/*
 * Writes a DocModel as a DOCX file, a ZIP archive of linked XML parts. The order in writeDocx
 * matters: documentXml goes first, and while it writes the body it collects the numbered lists and
 * link addresses it meets. numberingXml and the relationships part then define exactly the ids the
 * body has used, so the two sides must derive them by the same rule. Styles, footer and package
 * listings are fixed texts, and the style ids in stylesXml are the ones the body refers to by
 * name.
 */
#include "docx_writer.h"

#include "table_widths.h"
#include "zip_archive.h"

#include <QDateTime>
#include <QSet>
#include <QXmlStreamWriter>

namespace quillory::backend {

namespace {

// The WordprocessingML namespace. It must be bound to the prefix "w", because most elements are
// written by their literal names, such as "w:p".
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
// 11906 - 2880 = 9026. It repeats the page width and side margins written at the end of
// documentXml; change them together.
constexpr double kTableWidth = 11906 - 2 * 1440; // twips between the page margins

// An XML writer together with the buffer it writes to. The declaration goes out on construction,
// so what is written next is the root element.
class Xml {
public:
    Xml() : m_writer(&m_data) { m_writer.writeStartDocument(QStringLiteral("1.0"), true); }
    QXmlStreamWriter *operator->() { return &m_writer; }
    QXmlStreamWriter &w() { return m_writer; }
    // Closes the elements still open and hands out the bytes; call it once, after the last write.
    QByteArray finish()
    {
        m_writer.writeEndDocument();
        return m_data;
    }

private:
    // Declared before the writer, which holds a pointer to it: members are built in this order and
    // destroyed in reverse.
    QByteArray m_data;
    QXmlStreamWriter m_writer;
};

// Writes the form in which WordprocessingML keeps most settings: an empty element with its value
// in w:val. The name must bring its own "w:" prefix.
void valueElement(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    w.writeEmptyElement(name);
    w.writeAttribute(QStringLiteral("w:val"), value);
}

// Web and mail addresses the document links to, each with its relationship id.
struct Links {
    QStringList targets;
    // Gives an address the same id each time it is asked for: a first address gets rIdLink1, a
    // second rIdLink2, and the first again rIdLink1. The number is the position in targets plus
    // one, and writeDocx counts the same way, so entries must not be moved or removed.
    QString idOf(const QString &target)
    {
        qsizetype index = targets.indexOf(target);
        if (index < 0) {
            targets << target;
            index = targets.size() - 1;
        }
        return QStringLiteral("rIdLink%1").arg(index + 1);
    }
};

// A run; `halfPoints` sets its size when not 0.
void textRun(QXmlStreamWriter &w, const QString &text, bool bold, bool italic, bool link, int halfPoints)
{
    w.writeStartElement(QStringLiteral("w:r"));
    // The properties element is left out when there is nothing to set. Its children follow the
    // order in which the schema lists them.
    if (bold || italic || link || halfPoints) {
        w.writeStartElement(QStringLiteral("w:rPr"));
        if (link)
            valueElement(w, QStringLiteral("w:rStyle"), QStringLiteral("Hyperlink"));
        if (bold)
            w.writeEmptyElement(QStringLiteral("w:b"));
        if (italic)
            w.writeEmptyElement(QStringLiteral("w:i"));
        // w:sz sets the size for most scripts and w:szCs for complex ones such as Arabic; with
        // just the first, a shrunken table would keep large text in the others.
        if (halfPoints) {
            valueElement(w, QStringLiteral("w:sz"), QString::number(halfPoints));
            valueElement(w, QStringLiteral("w:szCs"), QString::number(halfPoints));
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("w:t"));
    // Without this Word drops blanks at the ends of a run, and "see " followed by a bold "this"
    // would close up.
    w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    w.writeCharacters(text);
    w.writeEndElement();
    w.writeEndElement();
}

// The runs of a marked-up text: bold, italic and links as Word formats them; line breaks
// become <w:br/>.
void runs(QXmlStreamWriter &w, const QString &markup, bool bold, Links &links, int halfPoints)
{
    // inlineRuns works on one line, so marks are matched within a line and not across a break.
    const QStringList lines = markup.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // A break has to sit inside a run, so it gets one of its own between the lines.
            w.writeStartElement(QStringLiteral("w:r"));
            w.writeEmptyElement(QStringLiteral("w:br"));
            w.writeEndElement();
        }
        for (const TextRun &run : inlineRuns(lines[i])) {
            if (run.link.isEmpty()) {
                // Bold asked for by the caller, as for header cells, is added to what the marks
                // say.
                textRun(w, run.text, bold || run.bold, run.italic, false, halfPoints);
                continue;
            }
            w.writeStartElement(QStringLiteral("w:hyperlink"));
            // The body holds just the id; the address itself goes into the relationships part,
            // from where Word looks it up.
            w.writeAttribute(QStringLiteral("r:id"), links.idOf(run.link));
            textRun(w, run.text, bold || run.bold, run.italic, true, halfPoints);
            w.writeEndElement();
        }
    }
}

// Writes one paragraph. An empty style means the default one, numId 0 means no list (level is then
// unused), and halfPoints 0 leaves the size to the style. Empty text still gives a paragraph
// element, which table cells and the gap after a table rely on.
void paragraph(QXmlStreamWriter &w, Links &links, const QString &style, const QString &text, int numId = 0,
               int level = 0, bool bold = false, int halfPoints = 0)
{
    w.writeStartElement(QStringLiteral("w:p"));
    // The properties must come before the runs, and the style before the numbering within them.
    if (!style.isEmpty() || numId) {
        w.writeStartElement(QStringLiteral("w:pPr"));
        if (!style.isEmpty())
            valueElement(w, QStringLiteral("w:pStyle"), style);
        if (numId) {
            w.writeStartElement(QStringLiteral("w:numPr"));
            valueElement(w, QStringLiteral("w:ilvl"), QString::number(level));
            valueElement(w, QStringLiteral("w:numId"), QString::number(numId));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    runs(w, text, bold, links, halfPoints);
    w.writeEndElement();
}

// Writes a table with the first row as its header. The column widths and one type size for the
// whole table are settled first, because the grid with the widths comes before the rows.
void table(QXmlStreamWriter &w, Links &links, const QList<QStringList> &rows)
{
    // The longest row sets the number of columns; shorter rows are filled up with empty cells
    // further down.
    qsizetype columns = 0;
    for (const QStringList &row : rows)
        columns = qMax(columns, row.size());
    // Widths by content, so no number or word has to break (Word fits a table to its text
    // itself; other programs keep these widths). The text is measured by an average
    // character (0.62 of the type size: wide enough when Calibri is replaced by DejaVu Sans)
    // and gets smaller when needed.
    QList<QStringList> texts;
    for (const QStringList &row : rows) {
        QStringList cells;
        // Measured without the marks, which take no room on the page.
        for (const QString &cell : row)
            cells << plainText(cell);
        texts << cells;
    }
    // 22 half points are 11 pt, the default size in stylesXml.
    int halfPoints = 22;
    bool fits = false;
    std::vector<double> widths;
    // Tries 22, 20, 18, 16 and 14 half points and stops at the first size at which the columns
    // fit.
    for (; halfPoints >= 14; halfPoints -= 2) {
        // A half point is 10 twips, so at size 22 a character is taken as 220 * 0.62 = 136.4 twips
        // and a text of ten characters as 1364. Header cells get 8 percent more, as they are bold.
        const double perCharacter = halfPoints * 10 * 0.62; // twips, wide enough for DejaVu Sans too
        // The 108 equals the left and right cell margin that the TableGrid style sets.
        const auto needs = columnNeeds(
            texts, columns,
            [&](const QString &text, bool header) { return text.size() * perCharacter * (header ? 1.08 : 1.0); },
            108, kTableWidth / 2);
        widths = shareWidths(needs, kTableWidth, &fits);
        if (fits)
            break;
    }
    // When no size fits, the loop ends with 12. The widths then come from the round at 14, so the
    // size is put back to match them.
    halfPoints = std::max(halfPoints, 14);
    w.writeStartElement(QStringLiteral("w:tbl"));
    w.writeStartElement(QStringLiteral("w:tblPr"));
    valueElement(w, QStringLiteral("w:tblStyle"), QStringLiteral("TableGrid"));
    w.writeEmptyElement(QStringLiteral("w:tblW"));
    // With the type "pct" the width counts in fiftieths of a percent, so 5000 is the full text
    // width.
    w.writeAttribute(QStringLiteral("w:w"), QStringLiteral("5000"));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("pct"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("w:tblGrid"));
    for (int c = 0; c < columns; ++c) {
        w.writeEmptyElement(QStringLiteral("w:gridCol"));
        // Fractions of a twip are cut off here and in the cells alike, so that the grid and the
        // cell widths agree.
        w.writeAttribute(QStringLiteral("w:w"), QString::number(int(widths[size_t(c)])));
    }
    w.writeEndElement();
    for (int r = 0; r < rows.size(); ++r) {
        w.writeStartElement(QStringLiteral("w:tr"));
        // Marks the first row as a header, which Word repeats at the top of each page the table
        // runs on to.
        if (r == 0) {
            w.writeStartElement(QStringLiteral("w:trPr"));
            w.writeEmptyElement(QStringLiteral("w:tblHeader"));
            w.writeEndElement();
        }
        // Runs over the columns of the table and not the cells of the row, so all rows come out
        // equally long.
        for (int c = 0; c < columns; ++c) {
            w.writeStartElement(QStringLiteral("w:tc"));
            w.writeStartElement(QStringLiteral("w:tcPr"));
            w.writeEmptyElement(QStringLiteral("w:tcW"));
            w.writeAttribute(QStringLiteral("w:w"), QString::number(int(widths[size_t(c)])));
            w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
            // The pattern "clear" lets the fill colour show as a plain background.
            if (r == 0) {
                w.writeEmptyElement(QStringLiteral("w:shd"));
                w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("clear"));
                w.writeAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
                w.writeAttribute(QStringLiteral("w:fill"), QStringLiteral("DCE6F2"));
            }
            w.writeEndElement();
            // value(c) gives an empty text where the row is too short. The size is passed on when
            // it was reduced; at 22 the style already sets it.
            paragraph(w, links, QStringLiteral("TableText"), rows[r].value(c), 0, 0, r == 0,
                      halfPoints < 22 ? halfPoints : 0);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Writes the main part. numberedLists and links are results as much as the XML is: they start
// empty, are filled in order of first use, and must reach numberingXml and the relationships
// unchanged.
QByteArray documentXml(const DocModel &model, QList<int> &numberedLists, Links &links)
{
    Xml xml;
    QXmlStreamWriter &w = xml.w();
    // Namespaces written before the first element are declared on it, so both prefixes hold for
    // the whole part; "r" is needed for the link and footer ids.
    w.writeNamespace(W, QStringLiteral("w"));
    w.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                     QStringLiteral("r"));
    w.writeStartElement(W, QStringLiteral("document"));
    w.writeStartElement(QStringLiteral("w:body"));
    // The title is plain text, while paragraph() reads marks; escaping keeps a star or bracket in
    // it as it is.
    paragraph(w, links, QStringLiteral("Title"), escapeInline(model.title));
    for (const DocBlock &block : model.blocks) {
        switch (block.kind) {
        case DocBlock::Kind::heading:
            // stylesXml defines Heading1 to Heading3, so the level has to be within 1 to 3.
            paragraph(w, links, QStringLiteral("Heading%1").arg(block.level), block.text);
            break;
        case DocBlock::Kind::paragraph:
            paragraph(w, links, QString(), block.text);
            break;
        case DocBlock::Kind::bullet:
            // List 1 holds the bullets and list 2 the tick boxes; numberingXml defines both under
            // these numbers.
            paragraph(w, links, QStringLiteral("ListParagraph"), block.text, 1, block.level);
            break;
        case DocBlock::Kind::checkbox:
            paragraph(w, links, QStringLiteral("ListParagraph"), block.text, 2, block.level);
            break;
        case DocBlock::Kind::numbered: {
            // Maps the model's list ids to Word's in order of first use, starting at 3 after the
            // two fixed lists. Blocks with listId 7, 9, 7 get 3, 4, 3, so the third one goes on
            // counting in the first list.
            qsizetype index = numberedLists.indexOf(block.listId);
            if (index < 0) {
                numberedLists.append(block.listId);
                index = numberedLists.size() - 1;
            }
            paragraph(w, links, QStringLiteral("ListParagraph"), block.text, int(index) + 3, block.level);
            break;
        }
        case DocBlock::Kind::image:
            break; // charts go into PDF reports only
        case DocBlock::Kind::table:
            table(w, links, block.rows);
            // An empty paragraph keeps two tables in a row apart; Word would otherwise show them
            // as one.
            paragraph(w, links, QString(), QString());
            break;
        }
    }
    // The section settings have to be the last element of the body. The footer is named by the id
    // that writeDocx gives it in the relationships.
    w.writeStartElement(QStringLiteral("w:sectPr"));
    w.writeEmptyElement(QStringLiteral("w:footerReference"));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("default"));
    w.writeAttribute(QStringLiteral("r:id"), QStringLiteral("rIdFooter"));
    // 11906 by 16838 twips is A4 upright.
    w.writeEmptyElement(QStringLiteral("w:pgSz"));
    w.writeAttribute(QStringLiteral("w:w"), QStringLiteral("11906"));
    w.writeAttribute(QStringLiteral("w:h"), QStringLiteral("16838"));
    w.writeEmptyElement(QStringLiteral("w:pgMar"));
    // In twips, 1440 to the inch. The left and right margins are also part of kTableWidth.
    for (const auto &[key, value] : {std::pair{"w:top", "1440"},
                                     {"w:right", "1440"},
                                     {"w:bottom", "1440"},
                                     {"w:left", "1440"},
                                     {"w:header", "708"},
                                     {"w:footer", "708"},
                                     {"w:gutter", "0"}})
        w.writeAttribute(QString::fromLatin1(key), QString::fromLatin1(value));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    return xml.finish();
}

// A centred "Page" and a PAGE field. The field is spread over runs: begin, instruction, separator,
// last known result, end. The 1 is a placeholder that Word replaces with the real number on each
// page.
QByteArray footerXml()
{
    // The text must start right after the opening bracket, as nothing may stand before an XML
    // declaration.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Page </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:ftr>)";
}

// Defines the lists the body refers to. The three abstract definitions say what a list looks like;
// the w:num entries after them are the lists themselves, whose numbers the paragraphs carry. The
// schema wants the definitions first.
QByteArray numberingXml(const QList<int> &numberedLists)
{
    Xml xml;
    QXmlStreamWriter &w = xml.w();
    w.writeNamespace(W, QStringLiteral("w"));
    w.writeStartElement(W, QStringLiteral("numbering"));
    const QStringList bullets = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
    // 1: bullets, 2: numbers, 3: boxes to tick.
    for (int abstractId = 1; abstractId <= 3; ++abstractId) {
        w.writeStartElement(QStringLiteral("w:abstractNum"));
        w.writeAttribute(QStringLiteral("w:abstractNumId"), QString::number(abstractId));
        valueElement(w, QStringLiteral("w:multiLevelType"), QStringLiteral("hybridMultilevel"));
        // Defines levels 0 to 4.
        for (int level = 0; level < 5; ++level) {
            w.writeStartElement(QStringLiteral("w:lvl"));
            w.writeAttribute(QStringLiteral("w:ilvl"), QString::number(level));
            valueElement(w, QStringLiteral("w:start"), QStringLiteral("1"));
            if (abstractId != 2) {
                valueElement(w, QStringLiteral("w:numFmt"), QStringLiteral("bullet"));
                // Bullet shapes repeat after three levels, so level 3 has the same one as level 0.
                // Tick boxes look alike at each level.
                valueElement(w, QStringLiteral("w:lvlText"), abstractId == 1 ? bullets[level % 3] : QStringLiteral("☐"));
            } else {
                // Levels 0 to 4 count as 1, a, i, 1, a.
                valueElement(w, QStringLiteral("w:numFmt"),
                             level % 3 == 0
                                 ? QStringLiteral("decimal")
                                 : (level % 3 == 1 ? QStringLiteral("lowerLetter") : QStringLiteral("lowerRoman")));
                // arg() fills in %1 and leaves the percent sign before it. Level 0 gives "%1." and
                // level 1 gives "%2.", which Word replaces with the count of that level.
                valueElement(w, QStringLiteral("w:lvlText"), QStringLiteral("%%1.").arg(level + 1));
            }
            valueElement(w, QStringLiteral("w:lvlJc"), QStringLiteral("left"));
            w.writeStartElement(QStringLiteral("w:pPr"));
            w.writeEmptyElement(QStringLiteral("w:ind"));
            // Text starts 720 twips further in per level, and the mark hangs 360 to its left: for
            // level 0 the mark is at 360 and the text at 720.
            w.writeAttribute(QStringLiteral("w:left"), QString::number(720 * (level + 1)));
            w.writeAttribute(QStringLiteral("w:hanging"), QStringLiteral("360"));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    // numId 1: bullets; 2: boxes; 3.. : one per numbered list, each starting again at 1.
    for (const int id : {1, 2}) {
        w.writeStartElement(QStringLiteral("w:num"));
        w.writeAttribute(QStringLiteral("w:numId"), QString::number(id));
        // The numbers differ here: list 2, the boxes, uses definition 3, since definition 2 is the
        // one for numbered lists.
        valueElement(w, QStringLiteral("w:abstractNumId"), QString::number(id == 1 ? 1 : 3));
        w.writeEndElement();
    }
    for (int i = 0; i < numberedLists.size(); ++i) {
        w.writeStartElement(QStringLiteral("w:num"));
        // The position plus 3 must stay the same sum as in documentXml, or paragraphs would point
        // to another list.
        w.writeAttribute(QStringLiteral("w:numId"), QString::number(i + 3));
        valueElement(w, QStringLiteral("w:abstractNumId"), QStringLiteral("2"));
        // Lists that share a definition would count on from one another in Word. The override
        // makes the top level start at 1 again; deeper levels restart by themselves under a new
        // parent item.
        w.writeStartElement(QStringLiteral("w:lvlOverride"));
        w.writeAttribute(QStringLiteral("w:ilvl"), QStringLiteral("0"));
        valueElement(w, QStringLiteral("w:startOverride"), QStringLiteral("1"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    return xml.finish();
}

// The fixed styles. The ids Title, Heading1 to Heading3, ListParagraph, TableText, Hyperlink and
// TableGrid are named in the code above and must keep matching it. Sizes are in half points,
// spacing in twips. "heading 1" to "heading 3" are Word's built-in names, by which it recognises
// headings for its navigation and contents; the document reader goes by them as well.
QByteArray stylesXml()
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Microsoft YaHei" w:cs="Arial"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="240"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="1F3864"/><w:sz w:val="48"/><w:szCs w:val="48"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="360" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="80"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="60"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:color w:val="1F3763"/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="60"/><w:contextualSpacing/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="TableText"><w:name w:val="Table Text"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="0"/></w:pPr></w:style>
<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>
<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>
<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/><w:left w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/><w:bottom w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/><w:right w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/><w:insideH w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="8EAADB"/></w:tblBorders><w:tblCellMar><w:top w:w="40" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="40" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>
</w:styles>)";
}

// Writes the document properties Word shows under file information. Elements are named by
// namespace address here, and the writer puts in the prefixes declared at the top.
QByteArray coreXml(const DocModel &model)
{
    Xml xml;
    QXmlStreamWriter &w = xml.w();
    const QString cp = QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
    const QString dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
    const QString dcterms = QStringLiteral("http://purl.org/dc/terms/");
    const QString xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    w.writeNamespace(cp, QStringLiteral("cp"));
    w.writeNamespace(dc, QStringLiteral("dc"));
    w.writeNamespace(dcterms, QStringLiteral("dcterms"));
    w.writeNamespace(xsi, QStringLiteral("xsi"));
    w.writeStartElement(cp, QStringLiteral("coreProperties"));
    w.writeTextElement(dc, QStringLiteral("title"), model.title);
    // An empty subject is left out instead of being written as an empty property.
    if (!model.subject.isEmpty())
        w.writeTextElement(dc, QStringLiteral("subject"), model.subject);
    w.writeTextElement(dc, QStringLiteral("creator"), model.author);
    w.writeTextElement(cp, QStringLiteral("lastModifiedBy"), model.author);
    // One time for both entries, so a new file shows the same moment as created and modified. In
    // UTC the ISO text ends in "Z".
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const QString &name : {QStringLiteral("created"), QStringLiteral("modified")}) {
        w.writeStartElement(dcterms, name);
        // Names the date format, which the package standard requires on both elements. The value
        // contains the prefix "dcterms" as plain text, so the prefix declared above must keep that
        // name.
        w.writeAttribute(xsi, QStringLiteral("type"), QStringLiteral("dcterms:W3CDTF"));
        w.writeCharacters(now);
        w.writeEndElement();
    }
    w.writeEndElement();
    return xml.finish();
}

} // namespace

// Puts the package together. A further part needs three things here: its entry in the archive, its
// type in the content types, and a relationship by which Word finds it.
QByteArray writeDocx(const DocModel &model)
{
    QList<int> numberedLists;
    Links links;
    // Must run before the relationships and the numbering are written, since it fills both lists.
    const QByteArray document = documentXml(model, numberedLists, links);
    QByteArray documentRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rIdNumbering" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/><Relationship Id="rIdFooter" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)";
    // Repeats the ids of Links::idOf, position plus one. The addresses are escaped by hand because
    // this part is joined from strings: an "&" in a web address would otherwise break the XML.
    // External tells Word that the target is not a part of the package.
    for (int i = 0; i < links.targets.size(); ++i)
        documentRels += "<Relationship Id=\"rIdLink" + QByteArray::number(i + 1)
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\""
            + links.targets[i].toHtmlEscaped().toUtf8() + "\" TargetMode=\"External\"/>";
    documentRels += "</Relationships>";
    ZipWriter zip;
    // Lists the type of each part by its path, with defaults for the rels and xml endings.
    zip.add(QStringLiteral("[Content_Types].xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/><Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/><Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>)");
    // The entry point: readers start from this part to find the main document and the properties.
    zip.add(QStringLiteral("_rels/.rels"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>)");
    zip.add(QStringLiteral("docProps/core.xml"), coreXml(model));
    zip.add(QStringLiteral("docProps/app.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Quillory</Application></Properties>)");
    // The path is fixed by the package rules: relationships of word/document.xml are looked for in
    // the _rels folder beside it, with .rels added to the name. Targets inside it are relative to
    // word/.
    zip.add(QStringLiteral("word/_rels/document.xml.rels"), documentRels);
    zip.add(QStringLiteral("word/document.xml"), document);
    zip.add(QStringLiteral("word/styles.xml"), stylesXml());
    // Takes the lists in the order the body met them, which gives them the numbers already written
    // there.
    zip.add(QStringLiteral("word/numbering.xml"), numberingXml(numberedLists));
    zip.add(QStringLiteral("word/footer1.xml"), footerXml());
    return zip.finish();
}

} // namespace quillory::backend
