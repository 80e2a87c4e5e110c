/*
 * Builds a PowerPoint deck as a zip of XML parts. parseOutline turns outline text into slides with
 * levelled points and notes, outlineTitle reads the deck's title from the same text, and writePptx
 * writes the parts. slideXml and notesXml put their text through textShape and runProperties,
 * while simplePart gives masters and layouts that hold no shapes. Parts refer to each other by
 * relationship id and file name, so an id used in one part needs a matching entry in that part's
 * .rels. Links are gathered while a slide is written, so its relationships can be made only
 * afterwards.
 */
#include "pptx_writer.h"

#include "document_model.h"
#include "zip_archive.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace quillory::backend {

namespace {

// Colours are six hex digits without "#", the form srgbClr takes. themeFor fills the fields by
// position, so a new field or another order here changes what each table row means.
struct Theme {
    QString id;
    QString background, title, text, accent, muted;
    QString titleFont, bodyFont;
};

// Looks the theme up by its exact, case-sensitive id. An unknown or empty id gives the first row,
// ocean, so callers get a usable theme for any id.
Theme themeFor(const QString &id)
{
    static const QList<Theme> themes = {
        {"ocean", "FFFFFF", "0B3C5D", "1F2933", "1D6FA5", "5B7083", "Calibri Light", "Calibri"},
        {"slate", "F4F5F7", "2E3440", "3B4252", "5E6B7A", "7B8794", "Georgia", "Arial"},
        {"forest", "F3F8F2", "1E4D2B", "22332A", "3A7D44", "5F7A63", "Trebuchet MS", "Verdana"},
        {"midnight", "14182B", "F5F7FF", "D8DEF5", "7AA2F7", "9AA5CE", "Segoe UI Semibold", "Segoe UI"}};
    for (const Theme &theme : themes)
        if (theme.id == id)
            return theme;
    return themes.first();
}

// QXmlStreamWriter finds an element's prefix by its namespace, so the elements below are written
// with these constants and not with "a:" or "p:". Part declares the same three on the root.
const QString A = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString P = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");
const QString R = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// A relationship's type is this prefix plus a short name such as "slide" or "theme";
// relationships() joins the two.
const QString kRelPrefix = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// One XML part being written. The writer holds a pointer to data, so data must be declared before
// w to exist when w is constructed.
class Part {
public:
    Part() : w(&data)
    {
        w.writeStartDocument(QStringLiteral("1.0"), true);
        // Namespaces declared before the first element are written on that element, so each part's
        // root carries all three and elements further down need no declarations of their own.
        w.writeNamespace(A, QStringLiteral("a"));
        w.writeNamespace(R, QStringLiteral("r"));
        w.writeNamespace(P, QStringLiteral("p"));
    }
    // writeEndDocument closes elements that are still open. Call this once, when the part is
    // complete.
    QByteArray finish()
    {
        w.writeEndDocument();
        return data;
    }
    QByteArray data;
    QXmlStreamWriter w;
};

// Builds a .rels part from (id, short type, target) entries. Nothing is escaped here, so the
// values must already be fit for an XML attribute; addresses from the user's text are escaped and
// added by writePptx instead.
QByteArray relationships(const QList<std::tuple<QString, QString, QString>> &rels)
{
    QByteArray out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto &[id, type, target] : rels)
        out += "<Relationship Id=\"" + id.toUtf8() + "\" Type=\"" + (kRelPrefix + type).toUtf8() + "\" Target=\""
            + target.toUtf8() + "\"/>";
    return out + "</Relationships>";
}

// Writes a fill of one colour as a child of the element now open. srgbClr is an empty element and
// needs no end, so the single writeEndElement closes solidFill.
void solidFill(QXmlStreamWriter &w, const QString &color)
{
    w.writeStartElement(A, QStringLiteral("solidFill"));
    w.writeEmptyElement(A, QStringLiteral("srgbClr"));
    w.writeAttribute(QStringLiteral("val"), color);
    w.writeEndElement();
}

// Each slide carries its own background because the master and layouts from simplePart have none.
// It must come before the shape tree in cSld, as the file format fixes that order.
void background(QXmlStreamWriter &w, const Theme &theme)
{
    w.writeStartElement(P, QStringLiteral("bg"));
    w.writeStartElement(P, QStringLiteral("bgPr"));
    solidFill(w, theme.background);
    w.writeEmptyElement(A, QStringLiteral("effectLst"));
    w.writeEndElement();
    w.writeEndElement();
}

// Opens the shape tree and writes the properties of its root group, then leaves spTree open so
// that shapes can follow; the caller closes it. The root group takes id 1, so shapes are numbered
// from 2.
void groupStart(QXmlStreamWriter &w)
{
    w.writeStartElement(P, QStringLiteral("spTree"));
    w.writeStartElement(P, QStringLiteral("nvGrpSpPr"));
    w.writeEmptyElement(P, QStringLiteral("cNvPr"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("name"), QString());
    w.writeEmptyElement(P, QStringLiteral("cNvGrpSpPr"));
    w.writeEmptyElement(P, QStringLiteral("nvPr"));
    w.writeEndElement();
    w.writeStartElement(P, QStringLiteral("grpSpPr"));
    w.writeStartElement(A, QStringLiteral("xfrm"));
    // Offsets take x and y, extents take cx and cy. The test goes by letters: "off" starts with
    // 'o' and "chOff" has 'O' at index 2, while "ext" and "chExt" match neither. All zeros mean
    // the group does not move or scale its shapes.
    for (const char *name : {"off", "ext", "chOff", "chExt"}) {
        w.writeEmptyElement(A, QString::fromLatin1(name));
        w.writeAttribute(QString::fromLatin1(name[0] == 'o' || name[2] == 'O' ? "x" : "cx"), QStringLiteral("0"));
        w.writeAttribute(QString::fromLatin1(name[0] == 'o' || name[2] == 'O' ? "y" : "cy"), QStringLiteral("0"));
    }
    w.writeEndElement();
    w.writeEndElement();
}

// Often filled by position as {text, level, bullet}, so keep the order of the fields. Plain text
// must go through escapeInline first, or characters in it may be read as markup.
struct Paragraph {
    QString text; // marked up (document_model.h)
    int level = 0;
    bool bullet = false;
    bool slideNumber = false; // the slide's number as a field PowerPoint keeps up to date
};

// External addresses a slide links to; their relationship ids are "rIdL1", "rIdL2", ...
using SlideLinks = QStringList;

// How a text shape looks.
struct TextLook {
    int size = 1800; // hundredths of a point
    // A colour is needed wherever there is text, since runProperties writes it for each run
    // without checking for an empty value.
    QString color, font;
    bool bold = false;
    // Where text sits in its frame: "t" top, "ctr" middle, "b" bottom.
    QString anchor = QStringLiteral("t");
    // Read only for bulleted paragraphs; it must be set when there are some, or the bullet's
    // colour is written empty.
    QString bulletColor;
    QString fill; // a filled shape (the accent bar) when not empty
    QString align; // "ctr", "r", or empty for left
};

// Writes the rPr of one run. The size is passed apart from look because deeper points are smaller
// than look.size. With links null, a linked run is still underlined but gets no click target.
void runProperties(QXmlStreamWriter &w, const TextLook &look, int size, bool bold, bool italic, const QString &link,
                   SlideLinks *links)
{
    w.writeStartElement(A, QStringLiteral("rPr"));
    w.writeAttribute(QStringLiteral("lang"), QStringLiteral("en-US"));
    w.writeAttribute(QStringLiteral("sz"), QString::number(size));
    if (bold)
        w.writeAttribute(QStringLiteral("b"), QStringLiteral("1"));
    if (italic)
        w.writeAttribute(QStringLiteral("i"), QStringLiteral("1"));
    if (!link.isEmpty())
        w.writeAttribute(QStringLiteral("u"), QStringLiteral("sng"));
    w.writeAttribute(QStringLiteral("dirty"), QStringLiteral("0"));
    // Attributes end here: once the first child is started, the writer can add none to rPr. The
    // children follow the order the format asks for: fill, then fonts, then hlinkClick.
    solidFill(w, look.color);
    // Latin, East Asian and complex scripts each have their own font slot; naming the same font in
    // all three keeps mixed text from falling back to the theme's fonts.
    for (const char *script : {"latin", "ea", "cs"}) {
        w.writeEmptyElement(A, QString::fromLatin1(script));
        w.writeAttribute(QStringLiteral("typeface"), look.font);
    }
    // Each address is listed once per slide and its id is its place in the list, counted from 1.
    // If a slide links to X, Y and X again, the runs get rIdL1, rIdL2 and rIdL1. writePptx numbers
    // the relationships the same way, so both must change together.
    if (!link.isEmpty() && links) {
        if (!links->contains(link))
            links->append(link);
        w.writeEmptyElement(A, QStringLiteral("hlinkClick"));
        w.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rIdL%1").arg(links->indexOf(link) + 1));
    }
    w.writeEndElement();
}

// A text shape; a placeholder type ("title", "ctrTitle", "subTitle", "body", "sldNum")
// keeps the outline view and accessibility tools aware of what the text is. Every text
// body holds at least one paragraph, as the file format requires.
void textShape(QXmlStreamWriter &w, int id, const QString &name, const QString &placeholder, QRect frame,
               const QList<Paragraph> &paragraphs, const TextLook &look, SlideLinks *links = nullptr)
{
    w.writeStartElement(P, QStringLiteral("sp"));
    w.writeStartElement(P, QStringLiteral("nvSpPr"));
    w.writeEmptyElement(P, QStringLiteral("cNvPr"));
    w.writeAttribute(QStringLiteral("id"), QString::number(id));
    w.writeAttribute(QStringLiteral("name"), name);
    w.writeStartElement(P, QStringLiteral("cNvSpPr"));
    // noGrp stops a placeholder from being grouped with other shapes. A shape without a
    // placeholder type, such as the accent bar, gets neither the lock nor the ph element.
    if (!placeholder.isEmpty()) {
        w.writeEmptyElement(A, QStringLiteral("spLocks"));
        w.writeAttribute(QStringLiteral("noGrp"), QStringLiteral("1"));
    }
    w.writeEndElement();
    w.writeStartElement(P, QStringLiteral("nvPr"));
    if (!placeholder.isEmpty()) {
        w.writeEmptyElement(P, QStringLiteral("ph"));
        w.writeAttribute(QStringLiteral("type"), placeholder);
        // The slide number has an idx of its own, 12, while body and subtitle share idx 1, as they
        // do not occur on the same slide. Titles are told apart by type alone and take no idx.
        if (placeholder == QLatin1String("sldNum")) {
            w.writeAttribute(QStringLiteral("sz"), QStringLiteral("quarter"));
            w.writeAttribute(QStringLiteral("idx"), QStringLiteral("12"));
        } else if (placeholder == QLatin1String("body") || placeholder == QLatin1String("subTitle")) {
            w.writeAttribute(QStringLiteral("idx"), QStringLiteral("1"));
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(P, QStringLiteral("spPr"));
    // Positions and sizes are in EMU, 914400 to the inch. The frame is always written out, because
    // the layouts hold no placeholder from which a shape could inherit one.
    w.writeStartElement(A, QStringLiteral("xfrm"));
    w.writeEmptyElement(A, QStringLiteral("off"));
    w.writeAttribute(QStringLiteral("x"), QString::number(frame.x()));
    w.writeAttribute(QStringLiteral("y"), QString::number(frame.y()));
    w.writeEmptyElement(A, QStringLiteral("ext"));
    w.writeAttribute(QStringLiteral("cx"), QString::number(frame.width()));
    w.writeAttribute(QStringLiteral("cy"), QString::number(frame.height()));
    w.writeEndElement();
    w.writeStartElement(A, QStringLiteral("prstGeom"));
    w.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    w.writeEmptyElement(A, QStringLiteral("avLst"));
    w.writeEndElement();
    // The fill must follow the geometry inside spPr, as the format orders these children.
    if (!look.fill.isEmpty())
        solidFill(w, look.fill);
    w.writeEndElement();
    w.writeStartElement(P, QStringLiteral("txBody"));
    w.writeStartElement(A, QStringLiteral("bodyPr"));
    w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("square"));
    w.writeAttribute(QStringLiteral("anchor"), look.anchor);
    // Asks the application to shrink text that overflows its frame; nothing here measures text.
    w.writeEmptyElement(A, QStringLiteral("normAutofit"));
    w.writeEndElement();
    w.writeEmptyElement(A, QStringLiteral("lstStyle"));
    // The accent bar passes no paragraphs and takes this branch, which gives it the one empty
    // paragraph a text body must have.
    if (paragraphs.isEmpty()) {
        w.writeStartElement(A, QStringLiteral("p"));
        w.writeEmptyElement(A, QStringLiteral("endParaRPr"));
        w.writeAttribute(QStringLiteral("lang"), QStringLiteral("en-US"));
        w.writeEndElement();
    }
    for (const Paragraph &paragraph : paragraphs) {
        // Points below the top level are 4 pt smaller, however deep they are: with a body of 2000,
        // level 0 is set at 20 pt and levels 1 to 4 at 16 pt.
        const int size = paragraph.level > 0 ? look.size - 400 : look.size;
        w.writeStartElement(A, QStringLiteral("p"));
        w.writeStartElement(A, QStringLiteral("pPr"));
        if (paragraph.bullet) {
            // marL is where the text starts, and the negative indent pulls the bullet back to the
            // left of it. Level 2 gives 342900 + 2 * 457200 = 1257300 for the text and 914400 for
            // the bullet. The indent must stay the negative of the base margin for level 0 bullets
            // to sit at the frame's edge.
            w.writeAttribute(QStringLiteral("marL"), QString::number(342900 + paragraph.level * 457200));
            w.writeAttribute(QStringLiteral("lvl"), QString::number(paragraph.level));
            w.writeAttribute(QStringLiteral("indent"), QStringLiteral("-342900"));
        } else {
            w.writeAttribute(QStringLiteral("lvl"), QString::number(paragraph.level));
        }
        if (!look.align.isEmpty())
            w.writeAttribute(QStringLiteral("algn"), look.align);
        if (paragraph.bullet) {
            w.writeStartElement(A, QStringLiteral("spcBef"));
            w.writeEmptyElement(A, QStringLiteral("spcPts"));
            // Space before a point is half its type size, in hundredths of a point as well: 2000
            // gives 1000, or 10 pt.
            w.writeAttribute(QStringLiteral("val"), QString::number(size / 2));
            w.writeEndElement();
            w.writeStartElement(A, QStringLiteral("buClr"));
            w.writeEmptyElement(A, QStringLiteral("srgbClr"));
            w.writeAttribute(QStringLiteral("val"), look.bulletColor);
            w.writeEndElement();
            w.writeEmptyElement(A, QStringLiteral("buFont"));
            w.writeAttribute(QStringLiteral("typeface"), QStringLiteral("Arial"));
            w.writeEmptyElement(A, QStringLiteral("buChar"));
            w.writeAttribute(QStringLiteral("char"), paragraph.level == 0 ? QStringLiteral("•") : QStringLiteral("–"));
        } else {
            // Said outright, so that a paragraph in a body placeholder, such as a line of notes,
            // does not inherit a bullet.
            w.writeEmptyElement(A, QStringLiteral("buNone"));
        }
        w.writeEndElement();
        // The number goes in as a field whose text is what shows until the application updates it.
        // It is written as it stands, without inlineRuns.
        if (paragraph.slideNumber) {
            w.writeStartElement(A, QStringLiteral("fld"));
            w.writeAttribute(QStringLiteral("id"), QStringLiteral("{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}"));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("slidenum"));
            runProperties(w, look, size, look.bold, false, {}, links);
            w.writeTextElement(A, QStringLiteral("t"), paragraph.text);
            w.writeEndElement();
        }
        // A slide-number paragraph gets an empty list here, or its number would appear twice.
        // Other text is split into runs, each with its own bold, italic and link; bold in the look
        // applies to every run.
        for (const TextRun &run : paragraph.slideNumber ? QList<TextRun>() : inlineRuns(paragraph.text)) {
            w.writeStartElement(A, QStringLiteral("r"));
            runProperties(w, look, size, look.bold || run.bold, run.italic, run.link, links);
            w.writeTextElement(A, QStringLiteral("t"), run.text);
            w.writeEndElement();
        }
        // Must be the last child of the paragraph. Its size gives a paragraph without runs the
        // same line height as its neighbours.
        w.writeEmptyElement(A, QStringLiteral("endParaRPr"));
        w.writeAttribute(QStringLiteral("lang"), QStringLiteral("en-US"));
        w.writeAttribute(QStringLiteral("sz"), QString::number(size));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
}

// The type of the body text by how many points a slide holds: a short slide fills its
// area instead of leaving the lower half empty.
int bodySize(qsizetype points)
{
    // Sub-points count too, since the caller passes the length of the whole list. Three points
    // give 28 pt, four give 24 pt, six give 20 pt and nine give 18 pt; an empty slide gets 28 pt.
    return points <= 3 ? 2800 : (points <= 5 ? 2400 : (points <= 8 ? 2000 : 1800));
}

// Writes one slide, either the deck's opening slide (title, subtitle, no number) or a content
// slide (title, points, number). Addresses found in the text are appended to links, and the caller
// must write a relationship for each of them or the ids in the slide point nowhere.
QByteArray slideXml(const Theme &theme, const QString &title, const QList<Paragraph> &points, bool titleSlide,
                    const QString &subtitle, int number, SlideLinks &links)
{
    Part part;
    QXmlStreamWriter &w = part.w;
    w.writeStartElement(P, QStringLiteral("sld"));
    w.writeStartElement(P, QStringLiteral("cSld"));
    background(w, theme);
    groupStart(w);
    // The accent shape has no text, so only its fill shows; the size, colour and font are there to
    // complete the look.
    TextLook accent{1800, theme.accent, theme.bodyFont};
    accent.fill = theme.accent;
    TextLook heading{titleSlide ? 4400 : 3200, theme.title, theme.titleFont, true};
    heading.anchor = QStringLiteral("b");
    if (titleSlide) {
        // The bar starts at 3429000, half the slide's height of 6858000. The title's frame ends
        // just above it, at 1600200 + 1752600 = 3352800, and its text is anchored to the bottom,
        // so a short title still sits close to the bar. The subtitle starts below, at 3657600.
        textShape(w, 2, QStringLiteral("Accent"), QString(), QRect(838200, 3429000, 1524000, 76200), {}, accent);
        textShape(w, 3, QStringLiteral("Title"), QStringLiteral("ctrTitle"), QRect(838200, 1600200, 10515600, 1752600),
                  {{escapeInline(title), 0, false}}, heading, &links);
        if (!subtitle.isEmpty()) {
            TextLook sub{2000, theme.muted, theme.bodyFont};
            textShape(w, 4, QStringLiteral("Subtitle"), QStringLiteral("subTitle"), QRect(838200, 3657600, 10515600, 914400),
                      {{escapeInline(subtitle), 0, false}}, sub, &links);
        }
    } else {
        textShape(w, 2, QStringLiteral("Accent"), QString(), QRect(0, 0, 12192000, 91440), {}, accent);
        // Unlike the opening slide's title, this one is not escaped: it comes from the outline and
        // may hold inline markup, as the points do.
        textShape(w, 3, QStringLiteral("Title"), QStringLiteral("title"), QRect(838200, 365125, 10515600, 1050000),
                  {{title, 0, false}}, heading, &links);
        TextLook body{bodySize(points.size()), theme.text, theme.bodyFont};
        body.anchor = QStringLiteral("ctr");
        body.bulletColor = theme.accent;
        // The text frame ends at 1600200 + 4351338 = 5951538, above the slide number at 6356350.
        // Both end at 11353800 on the right, so a change to one frame should keep the other in
        // line.
        textShape(w, 4, QStringLiteral("Content"), QStringLiteral("body"), QRect(838200, 1600200, 10515600, 4351338),
                  points, body, &links);
        TextLook numberLook{1200, theme.muted, theme.bodyFont};
        numberLook.anchor = QStringLiteral("ctr");
        numberLook.align = QStringLiteral("r");
        Paragraph numberParagraph{QString::number(number), 0, false, true};
        textShape(w, 5, QStringLiteral("Slide Number"), QStringLiteral("sldNum"), QRect(8610600, 6356350, 2743200, 365125),
                  {numberParagraph}, numberLook);
    }
    w.writeEndElement(); // spTree
    w.writeEndElement(); // cSld
    // Follows cSld, and keeps the master's mapping of colour names to theme colours.
    w.writeStartElement(P, QStringLiteral("clrMapOvr"));
    w.writeEmptyElement(A, QStringLiteral("masterClrMapping"));
    w.writeEndElement();
    w.writeEndElement();
    return part.finish();
}

// Writes the notes page of one slide, one paragraph for each line that parseOutline joined with a
// newline. The text is escaped and no link list is passed, so this part needs no hyperlink
// relationships.
QByteArray notesXml(const Theme &theme, const QString &notes)
{
    Part part;
    QXmlStreamWriter &w = part.w;
    w.writeStartElement(P, QStringLiteral("notes"));
    w.writeStartElement(P, QStringLiteral("cSld"));
    groupStart(w);
    QList<Paragraph> paragraphs;
    for (const QString &line : notes.split(QLatin1Char('\n')))
        paragraphs.append({escapeInline(line), 0, false});
    // Black in every theme: the notes page has no background of its own here, and theme.text is
    // pale in midnight.
    textShape(w, 2, QStringLiteral("Notes"), QStringLiteral("body"), QRect(685800, 4400550, 5486400, 3600450), paragraphs,
              TextLook{1200, QStringLiteral("000000"), theme.bodyFont});
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    return part.finish();
}

// Writes a master or layout with an empty shape tree; root chooses which of the closing elements
// are added. Since these parts hold no shapes, slides must bring their own frames, fonts and
// colours. extra becomes the part's display name, and layoutType is meant for layouts only.
QByteArray simplePart(const QString &root, const QString &extra = {}, const QString &layoutType = {})
{
    Part part;
    QXmlStreamWriter &w = part.w;
    w.writeStartElement(P, root);
    if (!layoutType.isEmpty()) {
        w.writeAttribute(QStringLiteral("type"), layoutType);
        w.writeAttribute(QStringLiteral("preserve"), QStringLiteral("1"));
    }
    w.writeStartElement(P, QStringLiteral("cSld"));
    if (!extra.isEmpty())
        w.writeAttribute(QStringLiteral("name"), extra);
    groupStart(w);
    // These two close spTree, which groupStart left open, and cSld. What follows belongs to the
    // root and must come after cSld.
    w.writeEndElement();
    w.writeEndElement();
    // Both kinds of master must map the colour names used on slides to slots of the theme. bg1 to
    // lt1 and tx1 to dk1 is why themeXml swaps light and dark for a dark theme.
    if (root == QLatin1String("sldMaster") || root == QLatin1String("notesMaster")) {
        w.writeEmptyElement(P, QStringLiteral("clrMap"));
        for (const auto &[key, value] : {std::pair{"bg1", "lt1"},
                                         {"tx1", "dk1"},
                                         {"bg2", "lt2"},
                                         {"tx2", "dk2"},
                                         {"accent1", "accent1"},
                                         {"accent2", "accent2"},
                                         {"accent3", "accent3"},
                                         {"accent4", "accent4"},
                                         {"accent5", "accent5"},
                                         {"accent6", "accent6"},
                                         {"hlink", "hlink"},
                                         {"folHlink", "folHlink"}})
            w.writeAttribute(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    if (root == QLatin1String("sldMaster")) {
        w.writeStartElement(P, QStringLiteral("sldLayoutIdLst"));
        // The ids continue from the master's own 2147483648 in presentation.xml, giving 2147483649
        // and 2147483650, because master and layout ids must not repeat within a deck. rId1 and
        // rId2 are the layouts in slideMaster1.xml.rels; a third layout needs an entry in both
        // places.
        for (int i = 1; i <= 2; ++i) {
            w.writeEmptyElement(P, QStringLiteral("sldLayoutId"));
            w.writeAttribute(QStringLiteral("id"), QString::number(2147483648LL + i));
            w.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rId%1").arg(i));
        }
        w.writeEndElement();
    }
    if (root == QLatin1String("sldLayout")) {
        w.writeStartElement(P, QStringLiteral("clrMapOvr"));
        w.writeEmptyElement(A, QStringLiteral("masterClrMapping"));
        w.writeEndElement();
    }
    w.writeEndElement();
    return part.finish();
}

// Fills a theme template by replacing its upper-case words. The replacement is case-sensitive, so
// element names such as a:dk1 and a:accent1 stay as they are. A new placeholder must not occur
// inside another word of the template or in a value put in earlier.
QByteArray themeXml(const Theme &theme)
{
    // A dark theme puts its pale text colour in dk1 and its background in lt1, so text a user adds
    // later shows pale on dark. For midnight that is D8DEF5 on 14182B; the others get black on
    // white. Another dark theme must be added to this test.
    const bool dark = theme.id == QLatin1String("midnight");
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Quillory THEME"><a:themeElements><a:clrScheme name="Quillory THEME"><a:dk1><a:srgbClr val="DK1"/></a:dk1><a:lt1><a:srgbClr val="LT1"/></a:lt1><a:dk2><a:srgbClr val="TITLE"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="ACCENT"/></a:accent1><a:accent2><a:srgbClr val="MUTED"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4><a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme name="Quillory THEME"><a:majorFont><a:latin typeface="TFONT"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="BFONT"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)";
    xml.replace("THEME", theme.id.toUtf8());
    xml.replace("DK1", dark ? theme.text.toUtf8() : QByteArray("000000"));
    xml.replace("LT1", dark ? theme.background.toUtf8() : QByteArray("FFFFFF"));
    xml.replace("TITLE", theme.title.toUtf8());
    xml.replace("ACCENT", theme.accent.toUtf8());
    xml.replace("MUTED", theme.muted.toUtf8());
    xml.replace("TFONT", theme.titleFont.toUtf8());
    xml.replace("BFONT", theme.bodyFont.toUtf8());
    return xml;
}

} // namespace

// These ids must match the rows in themeFor: one listed only here would quietly give ocean.
QStringList presentationThemes()
{
    return {QStringLiteral("ocean"), QStringLiteral("slate"), QStringLiteral("forest"), QStringLiteral("midnight")};
}

namespace {

// Shared by outlineTitle and parseOutline, so that the line one takes as the title is a line the
// other leaves out. It needs some text after the colon; a bare "title:" does not match.
const QRegularExpression deckTitle(QStringLiteral("^title:\\s*(.+)$"), QRegularExpression::CaseInsensitiveOption);

} // namespace

// Looks at the first non-blank line only. "Title: Plan" gives "Plan" with inline markup removed;
// any other first line gives a null string, and the caller has to choose a title.
QString outlineTitle(const QString &outline)
{
    for (const QString &raw : outline.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = deckTitle.match(line);
        return m.hasMatch() ? plainText(m.captured(1).trimmed()) : QString();
    }
    return {};
}

// Reads the outline line by line: "#" starts a slide, and every other non-blank line adds a note
// or a point to the latest slide. No text is rejected; an outline without content gives an empty
// list.
QList<SlideOutline> parseOutline(const QString &outline)
{
    // The marker must be followed by a space. So "1. Costs" is a point with its number dropped,
    // while "1.5 million users" and "**Bold** start" do not match and are kept whole as top-level
    // points.
    static const QRegularExpression point(QStringLiteral("^(\\s*)(?:[-*•]|\\d+[.)])\\s+(.*)$"));
    static const QRegularExpression notes(QStringLiteral("^\\s*(?:>\\s*|notes?:\\s*|speaker notes?:\\s*)(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QList<SlideOutline> slides;
    for (const QString &raw : QString(outline).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Holds only until a slide exists. After "# Intro", a line "Title: Plan" is an ordinary
        // point.
        if (slides.isEmpty() && deckTitle.match(line).hasMatch())
            continue; // the deck's title (outlineTitle)
        if (line.startsWith(QLatin1Char('#'))) {
            SlideOutline slide;
            // The number of "#" signs makes no difference: "# Costs" and "### Costs" both start a
            // slide titled "Costs".
            slide.title = QString(line).remove(QRegularExpression(QStringLiteral("^#+\\s*"))).trimmed();
            slides.append(slide);
            continue;
        }
        // Content before the first heading needs a slide to go to, as slides.last() must not be
        // called on an empty list.
        if (slides.isEmpty())
            slides.append(SlideOutline{QStringLiteral("Overview"), {}, {}});
        // The reference is valid only until the next append to slides, so it is taken afresh for
        // each line.
        SlideOutline &slide = slides.last();
        if (const auto m = notes.match(raw); m.hasMatch() && (line.startsWith('>') || line.contains(':'))) {
            // Several note lines on one slide are joined with newlines, which notesXml splits
            // again into paragraphs. "Note: pause here" adds "pause here", while "- Note: pause
            // here" starts with a marker and stays a point.
            slide.notes += (slide.notes.isEmpty() ? QString() : QStringLiteral("\n")) + m.captured(1).trimmed();
        } else if (const auto m = point.match(raw); m.hasMatch()) {
            // Matched against raw because the leading spaces give the level, two to a step: four
            // or five spaces give level 2, and twelve give 6, capped at 4. A tab counts as one
            // character, so a single tab stays at level 0.
            slide.points.append({qMin(int(m.captured(1).size() / 2), 4), m.captured(2).trimmed()});
        } else {
            // A line without a marker is kept as a top-level point, whatever its indent.
            slide.points.append({0, line});
        }
    }
    return slides;
}

// Writes the whole deck and returns the zip's bytes. An opening slide made from title comes first,
// so slides[i] becomes slide i + 2 in file names, ids and the number shown; an empty list still
// gives a deck of one slide.
QByteArray writePptx(const QString &title, const QList<SlideOutline> &slides, const QString &themeId)
{
    const Theme theme = themeFor(themeId);
    ZipWriter zip;
    const int slideCount = int(slides.size()) + 1;
    bool anyNotes = false;
    // Decides whether the notes master and its theme are written. The content types,
    // presentation.xml, its relationships and the parts themselves all follow this one flag, so
    // they cannot disagree.
    for (const SlideOutline &slide : slides)
        anyNotes = anyNotes || !slide.notes.isEmpty();

    QByteArray types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/slideLayouts/slideLayout2.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/presProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"/><Override PartName="/ppt/viewProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml"/><Override PartName="/ppt/tableStyles.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/><Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)";
    // Each slide needs an Override, since the default for .xml is plain application/xml, which
    // PowerPoint does not take for a slide.
    for (int i = 1; i <= slideCount; ++i)
        types += "<Override PartName=\"/ppt/slides/slide" + QByteArray::number(i)
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    if (anyNotes) {
        types +=
            R"(<Override PartName="/ppt/notesMasters/notesMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml"/><Override PartName="/ppt/theme/theme2.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)";
        // Notes parts share their slide's number, so the numbers can have gaps: if only slides[1]
        // has notes, the sole notes part is notesSlide3.xml. The loop at the end that adds these
        // parts must use the same test and number.
        for (int i = 0; i < slides.size(); ++i)
            if (!slides[i].notes.isEmpty())
                types += "<Override PartName=\"/ppt/notesSlides/notesSlide" + QByteArray::number(i + 2)
                    + ".xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml\"/>";
    }
    zip.add(QStringLiteral("[Content_Types].xml"), types + "</Types>");
    // relationships() puts the office document prefix before every type, but core properties
    // belong to the package namespace. The "../../package" path marks that entry, and the replace
    // turns the joined text into the right type; changing either string alone breaks it.
    zip.add(QStringLiteral("_rels/.rels"),
            relationships({{"rId1", "officeDocument", "ppt/presentation.xml"},
                           {"rId2", QStringLiteral("../../package/2006/relationships/metadata/core-properties"),
                            "docProps/core.xml"},
                           {"rId3", "extended-properties", "docProps/app.xml"}})
                .replace("http://schemas.openxmlformats.org/officeDocument/2006/relationships/../../package",
                         "http://schemas.openxmlformats.org/package"));
    QByteArray core = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>)";
    // The title is free text, so it is escaped before it goes into the XML.
    core += title.toHtmlEscaped().toUtf8()
        + "</dc:title><dc:creator>Quillory</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">"
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "</dcterms:created></cp:coreProperties>";
    zip.add(QStringLiteral("docProps/core.xml"), core);
    zip.add(QStringLiteral("docProps/app.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties "
            "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "extended-properties\"><Application>Quillory</Application><Slides>"
                + QByteArray::number(slideCount) + "</Slides></Properties>");

    // presentation.xml and its relationships
    QList<std::tuple<QString, QString, QString>> presentationRels{
        {"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}, {"rId2", "theme", "theme/theme1.xml"}};
    QByteArray presentation = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" saveSubsetFonts="1"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)";
    if (anyNotes) {
        presentation += R"(<p:notesMasterIdLst><p:notesMasterId r:id="rId3"/></p:notesMasterIdLst>)";
        // rId3 is fixed here and in the notesMasterId above, so this entry must be written with
        // that id.
        presentationRels.append({"rId3", "notesMaster", "notesMasters/notesMaster1.xml"});
    }
    presentation += "<p:sldIdLst>";
    for (int i = 1; i <= slideCount; ++i) {
        // Slide ids start at 255 + 1 = 256, the lowest the format allows. The relationship ids
        // have a prefix of their own, "rIdS", so they cannot clash with the plain rId numbers.
        presentation +=
            "<p:sldId id=\"" + QByteArray::number(255 + i) + "\" r:id=\"rIdS" + QByteArray::number(i) + "\"/>";
        presentationRels.append(
            {QStringLiteral("rIdS%1").arg(i), "slide", QStringLiteral("slides/slide%1.xml").arg(i)});
    }
    presentation +=
        R"(</p:sldIdLst><p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";
    zip.add(QStringLiteral("ppt/presentation.xml"), presentation);
    // The presentation's own properties, view and table styles, as PowerPoint writes them.
    const int props = int(presentationRels.size());
    // Numbering on from the count of entries keeps these ids free. Two content slides with notes
    // give 3 + 3 = 6 entries, so these become rId7 to rId9; at the least, without notes or content
    // slides, there are 3 entries and they start at rId4.
    presentationRels.append({QStringLiteral("rId%1").arg(props + 1), "presProps", "presProps.xml"});
    presentationRels.append({QStringLiteral("rId%1").arg(props + 2), "viewProps", "viewProps.xml"});
    presentationRels.append({QStringLiteral("rId%1").arg(props + 3), "tableStyles", "tableStyles.xml"});
    zip.add(QStringLiteral("ppt/presProps.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentationPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)");
    zip.add(QStringLiteral("ppt/viewProps.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:viewPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr><p:slideViewPr><p:cSldViewPr snapToGrid="0"><p:cViewPr varScale="1"><p:scale><a:sx n="100" d="100"/><a:sy n="100" d="100"/></p:scale><p:origin x="0" y="0"/></p:cViewPr><p:guideLst/></p:cSldViewPr></p:slideViewPr><p:gridSpacing cx="76200" cy="76200"/></p:viewPr>)");
    zip.add(QStringLiteral("ppt/tableStyles.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)");
    zip.add(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships(presentationRels));

    zip.add(QStringLiteral("ppt/theme/theme1.xml"), themeXml(theme));
    zip.add(QStringLiteral("ppt/slideMasters/slideMaster1.xml"), simplePart(QStringLiteral("sldMaster")));
    // The order matters: rId1 and rId2 are the ids simplePart writes in the master's list of
    // layouts.
    zip.add(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
            relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                           {"rId2", "slideLayout", "../slideLayouts/slideLayout2.xml"},
                           {"rId3", "theme", "../theme/theme1.xml"}}));
    zip.add(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
            simplePart(QStringLiteral("sldLayout"), QStringLiteral("Title Slide"), QStringLiteral("title")));
    zip.add(QStringLiteral("ppt/slideLayouts/slideLayout2.xml"),
            simplePart(QStringLiteral("sldLayout"), QStringLiteral("Title and Content"), QStringLiteral("obj")));
    // Layouts and master point at each other, so each layout needs its own relationship back to
    // the master.
    for (const QString &layout : {QStringLiteral("slideLayout1"), QStringLiteral("slideLayout2")})
        zip.add(QStringLiteral("ppt/slideLayouts/_rels/%1.xml.rels").arg(layout),
                relationships({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}}));
    if (anyNotes) {
        // The notes master gets its own theme part with the same content, since masters do not
        // share one theme part.
        zip.add(QStringLiteral("ppt/theme/theme2.xml"), themeXml(theme));
        zip.add(QStringLiteral("ppt/notesMasters/notesMaster1.xml"), simplePart(QStringLiteral("notesMaster")));
        zip.add(QStringLiteral("ppt/notesMasters/_rels/notesMaster1.xml.rels"),
                relationships({{"rId1", "theme", "../theme/theme2.xml"}}));
    }

    // The month is named in English whatever the system's language is.
    const QString subtitle = QLocale(QLocale::English).toString(QDate::currentDate(), QStringLiteral("MMMM yyyy"));
    // Only there to fill the parameter. The opening slide's text is escaped, and its relationships
    // name just the layout.
    SlideLinks noLinks;
    zip.add(QStringLiteral("ppt/slides/slide1.xml"), slideXml(theme, title, {}, true, subtitle, 1, noLinks));
    zip.add(QStringLiteral("ppt/slides/_rels/slide1.xml.rels"),
            relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}}));
    for (int i = 0; i < slides.size(); ++i) {
        const int number = i + 2;
        QList<Paragraph> points;
        // The order turns round here: a point holds its level first, a Paragraph its text first.
        for (const auto &[level, text] : slides[i].points)
            points.append({text, level, true});
        // A new list for each slide, because relationship ids count only within one part. slideXml
        // fills it, so it must run before the relationships are built below.
        SlideLinks links;
        zip.add(QStringLiteral("ppt/slides/slide%1.xml").arg(number),
                slideXml(theme, slides[i].title, points, false, {}, number, links));
        QList<std::tuple<QString, QString, QString>> rels{{"rId1", "slideLayout", "../slideLayouts/slideLayout2.xml"}};
        // Slide and notes refer to each other: rId2 leads from the slide to its notes, and rId2 in
        // the notes' own .rels leads back.
        if (!slides[i].notes.isEmpty()) {
            rels.append({"rId2", "notesSlide", QStringLiteral("../notesSlides/notesSlide%1.xml").arg(number)});
            zip.add(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(number), notesXml(theme, slides[i].notes));
            zip.add(QStringLiteral("ppt/notesSlides/_rels/notesSlide%1.xml.rels").arg(number),
                    relationships({{"rId1", "notesMaster", "../notesMasters/notesMaster1.xml"},
                                   {"rId2", "slide", QStringLiteral("../slides/slide%1.xml").arg(number)}}));
        }
        QByteArray slideRels = relationships(rels);
        // Each entry goes in just before the closing tag, so they stay in the order of the list
        // and get the ids runProperties used. Addresses are escaped, as an "&" in a query would
        // break the XML, and TargetMode marks them as lying outside the package.
        for (int l = 0; l < links.size(); ++l)
            slideRels.insert(slideRels.lastIndexOf("</Relationships>"),
                             "<Relationship Id=\"rIdL" + QByteArray::number(l + 1) + "\" Type=\"" + (kRelPrefix + "hyperlink").toUtf8()
                                 + "\" Target=\"" + links[l].toHtmlEscaped().toUtf8() + "\" TargetMode=\"External\"/>");
        zip.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(number), slideRels);
    }
    return zip.finish();
}

} // namespace quillory::backend
