/*
 * Turns a document model into the bytes of an A4 PDF, in two passes. The first walks the blocks
 * and lays them out through a page store, which keeps the writing position, opens pages as they
 * fill and records what is to be drawn. The second replays those records onto the PDF writer and
 * adds a footer to each page; it can print the page total because the layout is already finished.
 * Text is measured against the same device it is drawn on, so line breaks and heights hold when
 * painted. Recorded items point to images inside the model, so the model must outlive both passes.
 */
#include "pdf_writer.h"

#include "table_widths.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace quillory::backend {

namespace {

// Lengths are device pixels of the writer; one point is kPoint of them.
constexpr int kResolution = 300;
// 300 / 72 is about 4.17 device pixels per point. Font sizes are given in plain points and are not
// multiplied by this; only lengths are.
constexpr qreal kPoint = kResolution / 72.0;
constexpr qreal kBodySize = 10.5;
constexpr qreal kTableSize = 9.5;
constexpr qreal kSmallestTableSize = 6.5;
constexpr qreal kLineSpacing = 1.2;

const QColor kTextColor(0x1F, 0x29, 0x33);
const QColor kTitleColor(0x1F, 0x38, 0x64);
const QColor kHeadingColor(0x2F, 0x54, 0x96);
const QColor kLinkColor(0x05, 0x63, 0xC1);
const QColor kBorderColor(0x8E, 0xAA, 0xDB);
const QColor kHeaderFill(0xDC, 0xE6, 0xF2);
const QColor kFooterColor(0x60, 0x6B, 0x78);

// The second family supplies Chinese characters that DejaVu Sans lacks. Sizes are in points, so
// the pixel size follows from the resolution of the device the font is used with.
QFont fontOf(qreal points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Latin text without ligatures, so "first" is found and copied as typed ("ﬁ" otherwise);
    // scripts that need shaping still get it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// One thing drawn on a page.
struct Item {
    enum class Kind { line, fill, frame, image } kind = Kind::line;
    std::shared_ptr<QTextLayout> layout; // line: its layout and the line's index
    int line = 0;
    QPointF at;
    QRectF rect; // fill, frame, image
    QColor color;
    // Borrowed from the model's block, not copied; it must still exist when the page is painted.
    // Stays null for the other kinds.
    const QImage *image = nullptr;
};

// A laid-out text: one layout per hard line break, each wrapped to the width.
struct TextBox {
    QList<std::shared_ptr<QTextLayout>> layouts;
    qreal height = 0;
};

// Collects the items of each page and keeps the writing position m_y, measured down from the top
// of the body area. There is at least one page from the start, so add() can rely on a last page
// and an empty document still gives one. Callers ask ensure() for room first, then add items at
// y(), then advance(); add() itself neither checks room nor moves the position.
class Pages {
public:
    Pages(QPaintDevice *device, QSizeF body) : m_device(device), m_body(body) { m_pages.emplace_back(); }

    QPaintDevice *device() const { return m_device; }
    qreal width() const { return m_body.width(); }
    qreal height() const { return m_body.height(); }
    bool full() const { return m_shortened; }
    bool shortened() const { return m_shortened; }
    int count() const { return int(m_pages.size()); }
    const std::vector<Item> &items(int page) const { return m_pages[size_t(page)]; }
    qreal y() const { return m_y; }
    bool atTop() const { return m_y <= 0; }

    // Space above a block, dropped at the top of a page.
    void space(qreal amount)
    {
        if (!atTop())
            m_y += amount;
    }

    // A fresh page unless `needed` still fits on this one (or the page is empty).
    bool ensure(qreal needed)
    {
        // Once the page limit has been hit, nothing more is placed, even if a smaller block would
        // still fit on the last page. This way the text ends at one point instead of having gaps.
        if (m_shortened)
            return false;
        // At the top of a page the answer is yes however large `needed` is; otherwise something
        // taller than a page would open page after page without ever being placed.
        if (!atTop() && m_y + needed > m_body.height())
            return newPage();
        return true;
    }

    // Returns false at the page limit and sets the flag that stops the layout and prints the
    // notice in the last footer. The current page and position are left as they are.
    bool newPage()
    {
        if (m_pages.size() >= size_t(kMaxPdfPages)) {
            m_shortened = true;
            return false;
        }
        m_pages.emplace_back();
        m_y = 0;
        return true;
    }

    void add(Item item) { m_pages.back().push_back(std::move(item)); }
    void advance(qreal amount) { m_y += amount; }

    // Places the lines of `box` at `x`, starting new pages as they fill; `first` is called
    // with the position of the first line (for a list marker).
    void place(const TextBox &box, qreal x, const QColor &color, const std::function<void(QPointF)> &first = {})
    {
        bool firstLine = true;
        for (const auto &layout : box.layouts) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal step = line.height() * kLineSpacing;
                // Only the bare line height must fit, not the extra spacing below it. With a body
                // of 3000, a line of 50 at 2945 still fits (2995), although the position then
                // moves by 60 to 3005; the next line opens a new page.
                if (!ensure(line.height()))
                    return;
                // Drawing a line adds its own offset within the layout to the given point.
                // Subtracting line.y() cancels that, so the line lands at m_y even when earlier
                // lines of the same layout are on a previous page.
                const QPointF at(x, m_y - line.y());
                add({Item::Kind::line, layout, i, at, {}, color, nullptr});
                if (firstLine && first)
                    first(QPointF(x, m_y));
                firstLine = false;
                m_y += step;
            }
        }
    }

private:
    QPaintDevice *m_device;
    QSizeF m_body;
    std::vector<std::vector<Item>> m_pages;
    qreal m_y = 0;
    bool m_shortened = false;
};

// Turns inline markup into laid-out lines. Each hard line gets its own layout, whose text is the
// joined runs and whose formats mark where each run starts and how long it is. An empty string
// still yields one layout, so callers may use layouts.first(). The device must be the one painted
// on, or the wrapping would not match.
TextBox layoutText(const QString &markup, const QFont &font, qreal width, QPaintDevice *device,
                   QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere)
{
    TextBox box;
    QTextOption option;
    option.setWrapMode(wrap);
    for (const QString &hardLine : markup.split(QLatin1Char('\n'))) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const TextRun &run : inlineRuns(hardLine)) {
            QTextLayout::FormatRange range;
            range.start = int(text.size());
            range.length = int(run.text.size());
            if (run.bold)
                range.format.setFontWeight(QFont::Bold);
            if (run.italic)
                range.format.setFontItalic(true);
            if (!run.link.isEmpty()) {
                // A foreground set in the format wins over the painter's pen, so links keep their
                // colour in text of another colour.
                range.format.setForeground(kLinkColor);
                range.format.setFontUnderline(true);
                range.format.setAnchor(true);
                range.format.setAnchorHref(run.link);
            }
            formats.append(range);
            text += run.text;
        }
        auto layout = std::make_shared<QTextLayout>(text, font, device);
        layout->setTextOption(option);
        layout->setFormats(formats);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // The width has to be set before the height is read and before the next line is
            // created: it decides how much text the line takes.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height() * kLineSpacing;
        }
        layout->endLayout();
        box.height += y;
        box.layouts.append(layout);
    }
    return box;
}

// Adds up the same spaced line heights by which place() and the table rows move down, so room
// reserved with it matches the room used.
qreal textHeight(const TextBox &box)
{
    qreal height = 0;
    for (const auto &layout : box.layouts)
        for (int i = 0; i < layout->lineCount(); ++i)
            height += layout->lineAt(i).height() * kLineSpacing;
    return height;
}

// Takes the largest part that still fits, as often as it fits. The subtractive pairs are in the
// table, so 14 becomes "x" then "iv", and 9 becomes "ix" rather than "viiii". Zero gives an empty
// string.
QString romanLower(int number)
{
    static const std::pair<int, const char *> parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                         {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                         {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                         {1, "i"}};
    QString text;
    for (const auto &[value, letters] : parts)
        for (; number >= value; number -= value)
            text += QLatin1String(letters);
    return text;
}

// "1.", "a.", "i." by level, as the Word file numbers them.
QString numberMarker(int level, int count)
{
    switch (level % 3) {
    case 1: {
        QString letters;
        // Letters have no zero digit, hence the n - 1 in both places: 26 gives "z", 27 gives "aa"
        // and 28 gives "ab".
        for (int n = count; n > 0; n = (n - 1) / 26)
            letters.prepend(QChar(u'a' + (n - 1) % 26));
        return letters + QLatin1Char('.');
    }
    case 2:
        return romanLower(count) + QLatin1Char('.');
    default:
        return QString::number(count) + QLatin1Char('.');
    }
}

// Chooses a type size and column widths for the whole table, then places it row by row. Row 0 is
// the header. A row is kept whole: it moves to the next page rather than being split.
void placeTable(Pages &pages, const DocBlock &block)
{
    // The longest row sets the number of columns; shorter rows are filled up with empty cells, so
    // the grid stays complete.
    qsizetype columns = 0;
    for (const QStringList &row : block.rows)
        columns = qMax(columns, row.size());
    if (columns == 0 || block.rows.isEmpty())
        return;
    const qreal available = pages.width();
    const qreal padding = 3 * kPoint;

    // Column widths: each at least its widest word, the rest shared by how much text each
    // holds; the type shrinks until the widest words fit side by side.
    qreal size = kTableSize;
    bool fits = false;
    std::vector<double> widths;
    while (true) {
        const QFontMetricsF plain(fontOf(size), pages.device());
        const QFontMetricsF bold(fontOf(size, true), pages.device());
        QList<QStringList> texts;
        for (const QStringList &row : block.rows) {
            QStringList cells;
            for (const QString &cell : row)
                cells << plainText(cell);
            texts << cells;
        }
        // Each text is measured 5% wider than its plain advance, with the bold font for header
        // cells because they are laid out in bold.
        const auto needs = columnNeeds(
            texts, columns,
            [&](const QString &text, bool header) { return (header ? bold : plain).horizontalAdvance(text) * 1.05; },
            padding, available / 2);
        widths = shareWidths(needs, available, &fits);
        if (fits || size <= kSmallestTableSize)
            break;
        // Tries 9.5, 9, 8.5 and so on down to 6.5 points. Widths are worked out afresh at each
        // size, since the fonts measure differently.
        size -= 0.5;
    }
    // Words still wider than their column (only when even the smallest type is too wide)
    // may break inside; otherwise lines break between words only.
    const QTextOption::WrapMode wrap = fits ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere;

    struct Row {
        QList<TextBox> cells;
        qreal height = 0;
    };
    auto layoutRow = [&](int r) {
        Row row;
        for (int c = 0; c < columns; ++c) {
            // value(c) gives an empty string where the row has no such cell. The padding comes off
            // both sides here and is added back when the text is placed.
            TextBox cell = layoutText(block.rows[r].value(c), fontOf(size, r == 0), widths[size_t(c)] - 2 * padding,
                                      pages.device(), wrap);
            // The tallest cell sets the height of the row, and all its frames are drawn to that
            // height.
            row.height = std::max(row.height, textHeight(cell) + 2 * padding);
            row.cells.append(cell);
        }
        return row;
    };
    // Draws at the current position without asking for room, so ensure() must come first. Items
    // are painted in the order they are added: fill, frame, then text, or the header fill would
    // cover its own words. The layouts are shared, so the same header row can be placed again on
    // later pages.
    auto placeRow = [&](const Row &row, bool header) {
        qreal x = 0;
        const qreal top = pages.y();
        for (int c = 0; c < columns; ++c) {
            const QRectF rect(x, top, widths[size_t(c)], row.height);
            if (header)
                pages.add({Item::Kind::fill, {}, 0, {}, rect, kHeaderFill, nullptr});
            pages.add({Item::Kind::frame, {}, 0, {}, rect, kBorderColor, nullptr});
            qreal y = top + padding;
            for (const auto &layout : row.cells[c].layouts)
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    pages.add({Item::Kind::line, layout, i, QPointF(x + padding, y - line.y()), {}, kTextColor, nullptr});
                    y += line.height() * kLineSpacing;
                }
            x += widths[size_t(c)];
        }
        pages.advance(row.height);
    };

    pages.space(4 * kPoint);
    const Row header = layoutRow(0);
    for (int r = 0; r < block.rows.size(); ++r) {
        const Row row = r == 0 ? header : layoutRow(r);
        // The header goes with the first row; a row that starts a page repeats the header.
        const qreal needed = row.height + (r == 0 && block.rows.size() > 1 ? layoutRow(1).height : 0);
        // Worked out before ensure(), which may change the page and reset the position this test
        // reads.
        const bool fresh = !pages.atTop() && pages.y() + needed > pages.height();
        if (!pages.ensure(needed))
            return;
        if (fresh && r > 0)
            placeRow(header, true);
        placeRow(row, r == 0);
    }
    pages.advance(8 * kPoint);
}

// One image pixel, after dividing by the device pixel ratio, counts as one point. An image 1000
// pixels wide would need about 4167 device pixels, so it is scaled down to the width of the body;
// smaller images are never enlarged.
void placeImage(Pages &pages, const DocBlock &block)
{
    if (block.image.isNull())
        return;
    const qreal ratio = block.image.devicePixelRatio();
    QSizeF size(block.image.width() / ratio * kPoint, block.image.height() / ratio * kPoint);
    // Narrowed to the page, and never taller than one.
    const qreal scale = std::min({1.0, pages.width() / size.width(), pages.height() * 0.9 / size.height()});
    size *= scale;
    pages.space(4 * kPoint);
    if (!pages.ensure(size.height()))
        return;
    pages.add({Item::Kind::image, {}, 0, {}, QRectF(QPointF(0, pages.y()), size), {}, &block.image});
    pages.advance(size.height() + 8 * kPoint);
}

// Places the title and then the blocks in order, stopping once the page limit is reached. List
// numbering is the only state carried from block to block, apart from the position in `pages`.
void layOut(Pages &pages, const DocModel &model)
{
    QPaintDevice *device = pages.device();
    // The title is plain text, while layoutText reads inline markup; escaping keeps its characters
    // as they were typed.
    const TextBox title = layoutText(escapeInline(model.title), fontOf(20, true), pages.width(), device);
    pages.place(title, 0, kTitleColor);
    pages.advance(8 * kPoint);

    const QFont body = fontOf(kBodySize);
    const qreal bodyLine = QFontMetricsF(body, device).height() * kLineSpacing;
    QHash<int, QList<int>> counters; // numbered list -> count per level
    int lastList = -1;
    for (const DocBlock &block : model.blocks) {
        if (pages.full())
            break;
        const bool numbered = block.kind == DocBlock::Kind::numbered;
        // Counting starts again when the list differs from the last one seen. Bullets and
        // checkboxes leave lastList alone, so items 1 and 2, a nested bullet and a further item
        // give 3. A paragraph, heading, table or image in between resets it, and the next item is
        // 1.
        if (numbered && block.listId != lastList)
            counters.remove(block.listId);
        if (block.kind != DocBlock::Kind::bullet && block.kind != DocBlock::Kind::checkbox)
            lastList = numbered ? block.listId : -1;
        switch (block.kind) {
        case DocBlock::Kind::image:
            placeImage(pages, block);
            break;
        case DocBlock::Kind::table:
            placeTable(pages, block);
            break;
        case DocBlock::Kind::heading: {
            const qreal size = block.level == 1 ? 15 : (block.level == 2 ? 12.5 : 11);
            const TextBox text = layoutText(block.text, fontOf(size, true), pages.width(), device);
            pages.space((block.level == 1 ? 12 : 9) * kPoint);
            // A heading stays with the first lines under it.
            if (!pages.ensure(textHeight(text) + 2 * bodyLine))
                break;
            pages.place(text, 0, kHeadingColor);
            pages.advance(4 * kPoint);
            break;
        }
        case DocBlock::Kind::bullet:
        case DocBlock::Kind::checkbox:
        case DocBlock::Kind::numbered: {
            // List levels count from 0: text at level 0 starts 18 points in, at level 2 54 points
            // in.
            const qreal indent = 18 * kPoint * (block.level + 1);
            QString marker;
            if (numbered) {
                QList<int> &counts = counters[block.listId];
                // Cuts off deeper counts and fills new ones with 0. After "1.", "a.", "b.", the
                // next item at level 0 is "2.", and a level 1 item below that is "a." again.
                counts.resize(block.level + 1); // deeper levels start again
                marker = numberMarker(block.level, ++counts[block.level]);
            } else if (block.kind == DocBlock::Kind::checkbox) {
                marker = QStringLiteral("☐");
            } else {
                marker = block.level % 2 ? QStringLiteral("◦") : QStringLiteral("•");
            }
            const TextBox text = layoutText(block.text, body, pages.width() - indent, device);
            const TextBox mark = layoutText(escapeInline(marker), body, indent, device, QTextOption::NoWrap);
            const qreal markWidth = mark.layouts.first()->lineCount() ? mark.layouts.first()->lineAt(0).naturalTextWidth() : 0;
            // The marker is added from the callback because only place() knows on which page and
            // at what height the first line ends up. Its right edge stays 5 points left of the
            // text, so wider markers grow to the left.
            pages.place(text, indent, kTextColor, [&](QPointF at) {
                const qreal x = at.x() - 5 * kPoint - markWidth;
                pages.add({Item::Kind::line, mark.layouts.first(), 0, QPointF(x, at.y()), {}, kTextColor, nullptr});
            });
            pages.advance(2 * kPoint);
            break;
        }
        case DocBlock::Kind::paragraph:
            pages.place(layoutText(block.text, body, pages.width(), device), 0, kTextColor);
            pages.advance(6 * kPoint);
            break;
        }
    }
}

} // namespace

// Returns the finished PDF. `info` may be null; otherwise it receives the page count and whether
// the document was cut at the page limit.
QByteArray writePdf(const DocModel &model, PdfInfo *info)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    writer.setTitle(model.title);
    writer.setCreator(model.author);

    // The area inside the margins, in device pixels. It depends on the resolution, page size and
    // margins, so those must be set before this line and before any text is measured.
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    const int footer = kResolution / 3; // a third of an inch for "Page n of m"
    Pages pages(&writer, QSizeF(page.width(), page.height() - footer));
    layOut(pages, model);

    QPainter painter(&writer);
    const QFont footerFont = fontOf(8);
    for (int p = 0; p < pages.count(); ++p) {
        if (p > 0)
            writer.newPage();
        for (const Item &item : pages.items(p)) {
            switch (item.kind) {
            case Item::Kind::line:
                painter.setPen(item.color);
                // The line brings its own font from the layout; the pen gives only the colour, for
                // runs that set none.
                item.layout->lineAt(item.line).draw(&painter, item.at);
                break;
            case Item::Kind::fill:
                painter.fillRect(item.rect, item.color);
                break;
            case Item::Kind::frame:
                painter.setPen(QPen(item.color, 0.6 * kPoint));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(item.rect);
                break;
            case Item::Kind::image:
                painter.drawImage(item.rect, *item.image);
                break;
            }
        }
        painter.setFont(footerFont);
        painter.setPen(kFooterColor);
        // The strip left free below the body. The page number sits at its bottom and the notice at
        // its top, so both fit on the last page.
        const QRectF foot(0, pages.height(), pages.width(), footer);
        painter.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.count()));
        if (pages.shortened() && p + 1 == pages.count())
            painter.drawText(foot, Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("Shortened: the document goes on beyond %1 pages.").arg(kMaxPdfPages));
    }
    // Ending the painter completes the PDF in the buffer, so this must happen before `out` is
    // returned.
    painter.end();
    if (info)
        *info = {pages.count(), pages.shortened()};
    return out;
}

} // namespace quillory::backend
