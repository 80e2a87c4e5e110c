/*
 * Turns a channel argument into rectangles, and rectangles into window shapes. The regions are
 * read first; planClickShape then decides where input lands and windowOutline what is drawn, both
 * from the same list. Order matters: windowOutline treats the first rectangle as the ellipse and
 * the others as rounded panels.
 */
#include "click_shape.h"

#include "quillory/channels/args.h"

namespace quillory::host {

using channels::Value;
namespace args = channels::args;

std::vector<Rect> clickableRegionsFromArgument(const Value &argument)
{
    std::vector<Rect> regions;
    const auto *list = argument.getIf<channels::List>();
    if (!list)
        return regions;
    for (const Value &item : *list) {
        if (!item.isMap())
            continue;
        regions.push_back(Rect::fromXywh(args::intAt(item, "x"), args::intAt(item, "y"), args::intAt(item, "w"),
                                         args::intAt(item, "h")));
    }
    return regions;
}

ClickShape planClickShape(const std::vector<Rect> &regions, int dpi)
{
    ClickShape shape;
    if (regions.empty())
        return shape;
    if (regions.size() == 1) {
        // Tested before growing, since the margin would turn an empty rectangle into a real
        // ellipse. At 96 DPI a 64 × 64 region grows to 80 × 80.
        if (regions.front().isEmpty()) {
            shape.kind = ClickShape::Kind::unchanged;
            return shape;
        }
        shape.kind = ClickShape::Kind::ellipse;
        shape.ellipseBox = regions.front().grown(ellipseMargin(dpi));
        shape.input = ellipseSpans(shape.ellipseBox, kWindowCoordinateSpace);
        return shape;
    }
    // Two or more rectangles end here even when all are empty; input is then empty too.
    shape.kind = ClickShape::Kind::rectangles;
    shape.input = unionRects(regions);
    return shape;
}

std::vector<Rect> windowOutline(const std::vector<Rect> &regions, std::int64_t cornerRadius)
{
    if (regions.empty() || (regions.size() == 1 && regions.front().isEmpty()))
        return {};
    std::vector<std::vector<Rect>> shapes;
    // An empty first rectangle only drops the ellipse; the panels after it keep their rounded
    // shape.
    if (!regions.front().isEmpty())
        shapes.push_back(ellipseSpans(regions.front(), kWindowCoordinateSpace));
    for (std::size_t i = 1; i < regions.size(); ++i)
        shapes.push_back(roundedRectSpans(regions[i], cornerRadius, kWindowCoordinateSpace));
    return unionOfRowShapes(shapes);
}

} // namespace quillory::host
