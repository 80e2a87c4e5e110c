/*
 * Lays a document model out as rich text and paints it page by page into an in-memory PDF.
 * writePdf binds the layout to the 300 dpi writer first, so that fill can give lengths in device
 * pixels and font sizes in points. fill walks the blocks with one cursor and remembers the latest
 * list so that later items can join it. The page size is set after filling, and the page count
 * must be known before the first footer is drawn.
 */
#include "pdf_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace quillory::backend {

namespace {

// Lengths in the layout are device pixels of the 300 dpi writer: one point is this many.
constexpr qreal kPoint = 300.0 / 72.0;

QTextCharFormat textFormat(qreal points, bool bold = false, const QColor &color = QColor(0x1F, 0x29, 0x33))
{
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setForeground(color);
    return format;
}

// insertText would turn a newline into a new block. A line separator breaks the line inside the
// same block, so a multi-line list item keeps one marker.
QString withLineSeparators(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

void fill(QTextDocument &document, const DocModel &model)
{
    QTextCursor cursor(&document);
    QTextBlockFormat titleBlock;
    titleBlock.setBottomMargin(14 * kPoint);
    // A new document already holds one empty block, so the title formats that one instead of
    // inserting a second.
    cursor.setBlockFormat(titleBlock);
    cursor.insertText(model.title, textFormat(20, true, QColor(0x1F, 0x38, 0x64)));

    QTextList *list = nullptr;
    DocBlock::Kind listKind = DocBlock::Kind::paragraph;
    int listLevel = -1;
    int listId = -1;
    for (const DocBlock &block : model.blocks) {
        const bool isList = block.kind == DocBlock::Kind::bullet || block.kind == DocBlock::Kind::numbered;
        if (!isList)
            list = nullptr;
        if (block.kind == DocBlock::Kind::image) {
            // The block's address gives a name that is unique while the model lives; it links the
            // image format to the resource registered under it.
            const QString name = QStringLiteral("image://%1").arg(reinterpret_cast<quintptr>(&block));
            document.addResource(QTextDocument::ImageResource, QUrl(name), block.image);
            QTextImageFormat image;
            image.setName(name);
            // Points to device pixels of the writer (300 dpi).
            image.setWidth(block.image.width() * 300.0 / 72.0 / block.image.devicePixelRatio());
            // An image 600 pixels high at ratio 2 takes 300 points, which is 1250 device pixels.
            image.setHeight(block.image.height() * 300.0 / 72.0 / block.image.devicePixelRatio());
            cursor.insertBlock(QTextBlockFormat(), textFormat(10.5)); // leaves any list
            cursor.insertImage(image);
            continue;
        }
        if (block.kind == DocBlock::Kind::table) {
            // The widest row sets the column count and shorter rows are padded with empty cells:
            // rows of 2 and 3 cells give 3 columns. No rows, or only empty ones, give 0 and the
            // table is left out.
            qsizetype columns = 0;
            for (const QStringList &row : block.rows)
                columns = qMax(columns, row.size());
            if (columns == 0)
                continue;
            cursor.insertBlock(QTextBlockFormat(), textFormat(10.5)); // leaves any list
            QTextTableFormat format;
            format.setBorder(0.6 * kPoint);
            format.setBorderBrush(QColor(0x8E, 0xAA, 0xDB));
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setCellPadding(3 * kPoint);
            format.setTopMargin(4 * kPoint);
            format.setBottomMargin(8 * kPoint);
            format.setCellSpacing(0);
            format.setHeaderRowCount(1);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            QTextTable *table = cursor.insertTable(int(block.rows.size()), int(columns), format);
            for (int r = 0; r < block.rows.size(); ++r) {
                for (int c = 0; c < columns; ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    if (r == 0) {
                        QTextCharFormat shade = cell.format();
                        shade.setBackground(QColor(0xDC, 0xE6, 0xF2));
                        cell.setFormat(shade);
                    }
                    QTextCursor inCell = cell.firstCursorPosition();
                    inCell.insertText(block.rows[r].value(c), textFormat(9.5, r == 0));
                }
            }
            // insertTable leaves the cursor in the first cell; without this move the next block
            // would land inside the table.
            cursor.movePosition(QTextCursor::End);
            continue;
        }
        QTextBlockFormat blockFormat;
        blockFormat.setBottomMargin((isList ? 2 : 6) * kPoint);
        if (block.kind == DocBlock::Kind::heading) {
            blockFormat.setTopMargin((block.level == 1 ? 12 : 9) * kPoint);
            blockFormat.setBottomMargin(4 * kPoint);
            cursor.insertBlock(blockFormat);
            const qreal size = block.level == 1 ? 15 : (block.level == 2 ? 12.5 : 11);
            cursor.insertText(block.text, textFormat(size, true, QColor(0x2F, 0x54, 0x96)));
            continue;
        }
        cursor.insertBlock(blockFormat);
        cursor.insertText(withLineSeparators(block.text), textFormat(10.5));
        if (isList) {
            // An item joins the current list only if kind and level match. Numbered items must
            // also share the list id, so an item with a new id starts again at 1.
            const bool sameList = list && listKind == block.kind && listLevel == block.level
                && (block.kind == DocBlock::Kind::bullet || listId == block.listId);
            if (sameList) {
                list->add(cursor.block());
            } else {
                QTextListFormat format;
                format.setIndent(block.level + 1);
                format.setStyle(block.kind == DocBlock::Kind::bullet
                                    ? (block.level % 2 ? QTextListFormat::ListCircle : QTextListFormat::ListDisc)
                                    : QTextListFormat::ListDecimal);
                // createList also makes the current block its first item, so no add is needed
                // here.
                list = cursor.createList(format);
                listKind = block.kind;
                listLevel = block.level;
                listId = block.listId;
            }
        }
    }
}

} // namespace

QByteArray writePdf(const DocModel &model)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    writer.setTitle(model.title);
    writer.setCreator(model.author);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setDocumentMargin(0);
    fill(document, model);

    // The 170 by 261 mm between the margins are about 2008 by 3083 pixels; the 100-pixel footer
    // leaves a body about 2983 high.
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    const int footer = writer.resolution() / 3; // a third of an inch for "Page n of m"
    const QSizeF body(page.width(), page.height() - footer);
    document.setPageSize(body);
    const int pages = document.pageCount();

    QPainter painter(&writer);
    QFont footerFont(QStringLiteral("DejaVu Sans"));
    footerFont.setPointSizeF(8);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        painter.save();
        // Shifts slice p of the tall layout to the top of the sheet: with a body 2983 high, page
        // index 2 shows 5966 to 8949. The restore matters because the footer is placed in sheet
        // coordinates.
        painter.translate(0, -p * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
        painter.restore();
        painter.setFont(footerFont);
        painter.setPen(QColor(0x60, 0x6B, 0x78));
        painter.drawText(QRectF(0, body.height(), body.width(), footer), Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    }
    // Ending the painter completes the PDF in the buffer; without it the returned bytes would lack
    // the closing parts.
    painter.end();
    return out;
}

} // namespace quillory::backend
