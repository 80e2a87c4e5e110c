/*
 * Builds an XLSX file in memory from rows of cells. writeXlsx first settles the sheet names, then
 * turns each sheet into its own XML part through sheetXml and, in the same loop, adds that sheet
 * to the three index texts that tie the package together: content types, workbook and
 * relationships. A sheet's number must agree in all of them. ZipWriter collects the parts, and its
 * finished bytes are the result. The style numbers written into the cells are positions in the
 * style sheet added at the end.
 */
#include "xlsx_writer.h"

#include "zip_archive.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace quillory::backend {

namespace {

// Replaces forbidden characters by blanks, trims and shortens the name, then numbers it if it is
// taken. The chosen name is added to `used`, so one list has to be passed for all sheets of a
// workbook.
QString validSheetName(QString name, QStringList &used)
{
    static const QRegularExpression invalid(QStringLiteral("[\\[\\]:*?/\\\\]"));
    name.replace(invalid, QStringLiteral(" "));
    name = name.trimmed().left(31);
    if (name.isEmpty())
        name = QStringLiteral("Sheet");
    QString unique = name;
    // Excel treats names that differ only in case as the same, hence the comparison: after "Data",
    // a sheet called "data" becomes "data (2)".
    for (int n = 2; used.contains(unique, Qt::CaseInsensitive); ++n)
        unique = name.left(31 - 4) + QStringLiteral(" (%1)").arg(n);
    used << unique;
    return unique;
}

// Writes one worksheet part. Cell text is stored inline in the sheet, so no shared string table is
// needed in the package.
QByteArray sheetXml(const XlsxSheet &sheet)
{
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("worksheet"));
    w.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
    w.writeStartElement(QStringLiteral("sheetData"));
    for (int r = 0; r < sheet.rows.size(); ++r) {
        const QList<SheetCell> &row = sheet.rows[r];
        // Leaving a row out does not move the later ones, because each written row carries its own
        // number: rows[4] is always row 5.
        if (row.isEmpty())
            continue;
        w.writeStartElement(QStringLiteral("row"));
        w.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        const bool highlight = sheet.highlighted.contains(r);
        const bool bold = sheet.boldRows.contains(r);
        for (int c = 0; c < row.size(); ++c) {
            const SheetCell &cell = row[c];
            // Empty cells are left out unless the row is highlighted; there they are written with
            // a style alone, so that the fill has no gaps.
            if (cell.kind == SheetCell::Kind::empty && !highlight)
                continue;
            // Styles: 0 plain, 1 date, 2 highlighted, 3 highlighted date, 4 bold.
            int style = cell.kind == SheetCell::Kind::date ? 1 : 0;
            // Adding 2 moves a style to its highlighted twin: plain 0 becomes 2 and date 1 becomes
            // 3. Highlighting wins over bold when a row is in both sets.
            if (highlight)
                style += 2;
            else if (bold)
                style = 4;
            w.writeStartElement(QStringLiteral("c"));
            w.writeAttribute(QStringLiteral("r"), columnLetter(c) + QString::number(r + 1));
            if (style)
                w.writeAttribute(QStringLiteral("s"), QString::number(style));
            switch (cell.kind) {
            case SheetCell::Kind::number:
            case SheetCell::Kind::date:
                // Seventeen significant digits are enough for a double to be read back as exactly
                // the same value.
                w.writeTextElement(QStringLiteral("v"), QString::number(cell.number, 'g', 17));
                break;
            case SheetCell::Kind::boolean:
                w.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
                w.writeTextElement(QStringLiteral("v"), cell.number ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case SheetCell::Kind::text:
                // The type attribute has to be written before any child element, because the first
                // child closes the start tag of the cell.
                w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                w.writeStartElement(QStringLiteral("is"));
                w.writeStartElement(QStringLiteral("t"));
                // Without this, a reader may drop blanks at the start and end of the text.
                w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                w.writeCharacters(cell.text);
                w.writeEndElement();
                w.writeEndElement();
                break;
            case SheetCell::Kind::empty:
                break;
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return data;
}

} // namespace

// Every part is named by its place in `sheets`, so the order of the list is the order of the tabs.
QByteArray writeXlsx(const QList<XlsxSheet> &sheets)
{
    QStringList used;
    QStringList names;
    // All names are settled before the loop below, which looks them up by index.
    for (const XlsxSheet &sheet : sheets)
        names << validSheetName(sheet.name, used);
    ZipWriter zip;
    QByteArray types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    QByteArray workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    for (int i = 0; i < sheets.size(); ++i) {
        // The first sheet gets number 1 everywhere: sheet1.xml, sheetId 1 and rId1. The styles
        // relationship is called rIdStyles so that it cannot collide with a numbered one.
        const QByteArray n = QByteArray::number(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // The name check leaves &, <, > and quotes in place, so they are escaped here for use in
        // an attribute.
        workbook +=
            "<sheet name=\"" + names[i].toHtmlEscaped().toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet"
            + n + ".xml\"/>";
        zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheetXml(sheets[i]));
    }
    // The closing tags of the three index texts are added only now, after each sheet has put in
    // its entry.
    zip.add(QStringLiteral("[Content_Types].xml"), types + "</Types>");
    zip.add(QStringLiteral("_rels/.rels"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    zip.add(QStringLiteral("xl/workbook.xml"), workbook + "</sheets></workbook>");
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>");
    // The five entries of cellXfs are the styles 0 to 4 used by sheetXml and must keep that order.
    // Excel reserves the first two fills, so the yellow one is fill number 2.
    zip.add(QStringLiteral("xl/styles.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts><fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFFFF2A8"/><bgColor indexed="64"/></patternFill></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/><xf numFmtId="14" fontId="0" fillId="2" borderId="0" xfId="0" applyNumberFormat="1" applyFill="1"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)");
    return zip.finish();
}

} // namespace quillory::backend
