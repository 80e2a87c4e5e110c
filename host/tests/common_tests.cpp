/*
 * Checks the host's calculations on plain values: rectangles and the shapes built from them,
 * hotkey codes, DPI, work areas and audio mixing. Where a slot has a partner ending in _data, the
 * partner fills a table and the slot runs once per row, fetching the columns by name. Shapes are
 * mostly judged pixel by pixel through one brute-force lookup, so a check does not depend on how a
 * shape was split into rectangles; where the split itself matters, the rectangle lists are
 * compared. The test class has no fields, so no test relies on another having run.
 */
#include "common/click_shape.h"
#include "common/displays.h"
#include "common/geometry.h"
#include "common/hotkey.h"
#include "common/pcm_mixer.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace quillory::host;
using quillory::channels::List;
using quillory::channels::Map;
using quillory::channels::Value;

// QTest table columns need a type known to the Qt meta-type system. The macro must stand at global
// scope and ahead of the first addColumn or QFETCH of the type; lists of a declared type then work
// without a declaration of their own.
Q_DECLARE_METATYPE(quillory::host::Rect)
Q_DECLARE_METATYPE(quillory::channels::Value)

namespace {

// The tables give position and size, while Rect holds edges: xywh(10, 30, 100, 20) has its right
// edge at 110 and its bottom at 50.
Rect xywh(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
{
    return Rect::fromXywh(x, y, w, h);
}

// Builds a clickable region in the form it has as a channel argument, a map with integer x, y, w
// and h.
Value region(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return Value(Map{{Value("x"), Value(x)}, {Value("y"), Value(y)}, {Value("w"), Value(w)}, {Value("h"), Value(h)}});
}

// Counts covered pixels of a (possibly overlapping) rectangle set by brute force.
bool covers(const std::vector<Rect> &rects, std::int64_t x, std::int64_t y)
{
    // The first hit decides, so a pixel under two overlapping rectangles counts once. That lets
    // raw, overlapping input be compared directly with a disjoint union.
    for (const Rect &r : rects) {
        if (r.contains(x, y))
            return true;
    }
    return false;
}

} // namespace

namespace QTest {
// QCOMPARE picks this specialisation to print a Rect when a comparison fails, for example
// "Rect(10,30 100x20)". It has to be in namespace QTest and come before the first comparison of
// two rectangles.
template<> char *toString(const Rect &r)
{
    // The byte array is a temporary that dies with this statement, so the text is copied; QTest
    // frees the copy with delete[], which matches qstrdup.
    return qstrdup(QByteArray("Rect(%1,%2 %3x%4)")
                       .replace("%1", QByteArray::number(qint64(r.left)))
                       .replace("%2", QByteArray::number(qint64(r.top)))
                       .replace("%3", QByteArray::number(qint64(r.width())))
                       .replace("%4", QByteArray::number(qint64(r.height())))
                       .constData());
}
} // namespace QTest

// QTest finds the slots through the meta-object, so Q_OBJECT, the private slots section and the
// moc include at the end of the file belong together. A new test needs no registration beyond its
// slot.
class HostCommonTests : public QObject {
    Q_OBJECT

private slots:
    // Two rules are at work in these rows: each side is at least 48 pixels, and at least 48 pixels
    // of the window stay on the screen in both directions. The limit is handled differently at the
    // near and far edges, as the rows below show.
    void clampsMoves_data()
    {
        QTest::addColumn<Rect>("requested");
        QTest::addColumn<Rect>("screen");
        QTest::addColumn<Rect>("expected");
        const Rect screen = xywh(0, 0, 1920, 1080);
        QTest::newRow("inside stays") << xywh(100, 200, 420, 700) << screen << xywh(100, 200, 420, 700);
        QTest::newRow("tiny grows to 48") << xywh(10, 10, 10, 10) << screen << xywh(10, 10, 48, 48);
        QTest::newRow("negative size grows") << xywh(10, 10, -5, 0) << screen << xywh(10, 10, 48, 48);
        // The furthest position that leaves 48 pixels visible is 1920 - 48 = 1872 across and, in
        // the next row, 1080 - 48 = 1032 down. The size is kept although most of the window is off
        // the screen.
        QTest::newRow("far right keeps 48") << xywh(5000, 100, 420, 700) << screen << xywh(1872, 100, 420, 700);
        QTest::newRow("far below keeps 48") << xywh(100, 9000, 420, 700) << screen << xywh(100, 1032, 420, 700);
        // Here -372 + 420 leaves exactly 48 pixels visible, which is enough. At -373 only 47
        // remain, and the window then goes to the screen's left edge, not back to -372.
        QTest::newRow("mostly left is allowed") << xywh(-372, 10, 420, 700) << screen << xywh(-372, 10, 420, 700);
        QTest::newRow("too far left snaps to edge") << xywh(-373, 10, 420, 700) << screen << xywh(0, 10, 420, 700);
        QTest::newRow("too far up snaps to edge") << xywh(10, -5000, 420, 700) << screen << xywh(10, 0, 420, 700);
        // The edges are those of the given screen, not zero: a window ending at -2900 is left of
        // -1920, so it snaps to (-1920, -200).
        QTest::newRow("virtual screen left of origin")
            << xywh(-3000, -3000, 100, 100) << xywh(-1920, -200, 3840, 1280) << xywh(-1920, -200, 100, 100);
        // The right edge would be 2 * 2147483647 = 4294967294, beyond 32 bits, so the sums need
        // 64-bit coordinates. The negative height first grows to 48, and the window still ends far
        // above the screen, which puts its top at 0.
        QTest::newRow("extreme values do not overflow")
            << xywh(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN) << screen << xywh(1872, 0, INT32_MAX, 48);
    }
    void clampsMoves()
    {
        QFETCH(Rect, requested);
        QFETCH(Rect, screen);
        QFETCH(Rect, expected);
        QCOMPARE(clampMoveRect(requested, screen), expected);
    }

    // The expected margin is 8 * dpi / 96: 144 gives 12, 120 gives 10 and 108 gives 9. A dpi of
    // zero or less counts as 96, so a display that reports none still gets 8.
    void scalesTheOrbMargin_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<qint64>("margin");
        QTest::newRow("96") << 96 << qint64(8);
        QTest::newRow("144") << 144 << qint64(12);
        QTest::newRow("120 rounds") << 120 << qint64(10);
        QTest::newRow("108 rounds half up") << 108 << qint64(9);
        QTest::newRow("zero means 96") << 0 << qint64(8);
        QTest::newRow("negative means 96") << -1 << qint64(8);
    }
    void scalesTheOrbMargin()
    {
        QFETCH(int, dpi);
        QFETCH(qint64, margin);
        QCOMPARE(ellipseMargin(dpi), margin);
    }

    void ellipseSpansFillTheEllipseInItsBox_data()
    {
        QTest::addColumn<Rect>("box");
        QTest::newRow("orb at 96 dpi") << Rect{0, 0, 80, 80};
        // The box runs from (-20, 30) to (130, 71). Its odd height gives it a true middle row, and
        // its negative left edge shows up rounding that only works for positive coordinates.
        QTest::newRow("wide, offset") << xywh(-20, 30, 150, 41);
        QTest::newRow("one pixel") << xywh(5, 5, 1, 1);
    }
    // Checks the shape by its properties instead of a stored pixel list: inside the box, free of
    // overlap, symmetric, close to the ideal area, and touching the box halfway down.
    void ellipseSpansFillTheEllipseInItsBox()
    {
        QFETCH(Rect, box);
        const auto spans = ellipseSpans(box, kWindowCoordinateSpace);
        QVERIFY(!spans.empty());
        std::int64_t area = 0;
        // Starting at the top of the box puts the first span under the same check as the rest. As
        // each span must start at or below the end of the one before, a band can hold only a
        // single rectangle.
        std::int64_t previousBottom = box.top;
        for (const Rect &s : spans) {
            QVERIFY(!s.isEmpty());
            QVERIFY(s.left >= box.left && s.right <= box.right && s.top >= box.top && s.bottom <= box.bottom);
            QVERIFY(s.top >= previousBottom); // banded top to bottom, no overlap
            previousBottom = s.bottom;
            // Symmetric about the vertical centre line.
            QCOMPARE(s.left - box.left, box.right - s.right);
            // Adding up the areas counts pixels correctly only because the spans were just shown
            // not to overlap.
            area += s.width() * s.height();
        }
        // For the 80 by 80 box the ideal is about 5026.5 and the tolerance about 253. The constant
        // 2 is there for tiny boxes: one pixel has an ideal of 0.785 but an area of 1, which 5
        // percent alone would reject.
        const double ideal = M_PI * box.width() * box.height() / 4.0;
        QVERIFY2(std::abs(area - ideal) <= 0.05 * ideal + 2, qPrintable(QString::number(area)));
        // The middle row spans the whole box, the corners stay out.
        const std::int64_t midY = box.top + box.height() / 2;
        // Right edges are exclusive, hence the - 1 for the last pixel. For the box of height 41
        // the row is 30 + 20 = 50.
        QVERIFY(covers(spans, box.left, midY) && covers(spans, box.right - 1, midY));
        // In a very small box the corner pixel can belong to the ellipse; with a single pixel it
        // is the whole shape.
        if (box.width() > 4) {
            QVERIFY(!covers(spans, box.left, box.top));
            QVERIFY(!covers(spans, box.right - 1, box.bottom - 1));
        }
    }

    // Clipping must give the same pixels as drawing the whole ellipse and then cutting it, so the
    // clip may not move or reshape the rows.
    void ellipseSpansStayInsideTheClip()
    {
        const Rect box = xywh(0, 0, 80, 80);
        // The clip covers x 10 to 110 and rows 30 to 49, so it cuts the left side, top and bottom
        // but reaches past the box on the right, where nothing may be added.
        const Rect clip = xywh(10, 30, 100, 20);
        const auto clipped = ellipseSpans(box, clip);
        const auto whole = ellipseSpans(box, kWindowCoordinateSpace);
        // The walk goes two pixels beyond the box on each side so that stray spans outside it are
        // noticed.
        for (std::int64_t y = -2; y < 82; ++y) {
            for (std::int64_t x = -2; x < 82; ++x)
                QCOMPARE(covers(clipped, x, y), covers(whole, x, y) && clip.contains(x, y));
        }
        QVERIFY(ellipseSpans(box, xywh(100, 100, 5, 5)).empty());
    }

    void unionOfRectanglesIsExactAndDisjoint_data()
    {
        QTest::addColumn<QList<Rect>>("rects");
        QTest::newRow("disjoint") << QList<Rect>{xywh(0, 0, 10, 10), xywh(20, 0, 5, 5)};
        QTest::newRow("overlapping") << QList<Rect>{xywh(0, 0, 10, 10), xywh(5, 5, 10, 10)};
        QTest::newRow("contained") << QList<Rect>{xywh(0, 0, 30, 30), xywh(5, 5, 5, 5)};
        QTest::newRow("touching side by side") << QList<Rect>{xywh(0, 0, 10, 10), xywh(10, 0, 10, 10)};
        QTest::newRow("stacked with gap") << QList<Rect>{xywh(0, 0, 10, 5), xywh(0, 8, 10, 5)};
        // One rectangle has no width and one a negative height. Neither covers a pixel, so just
        // the 4 by 4 one remains.
        QTest::newRow("empty ones add nothing") << QList<Rect>{xywh(0, 0, 0, 10), xywh(3, 3, 4, 4), xywh(9, 9, 5, -1)};
        QTest::newRow("negative coordinates") << QList<Rect>{xywh(-10, -10, 15, 15), xywh(-2, 0, 4, 20)};
    }
    // Exact coverage alone would accept overlapping pieces, and disjoint pieces alone could leave
    // holes, so both are checked.
    void unionOfRectanglesIsExactAndDisjoint()
    {
        QFETCH(QList<Rect>, rects);
        const std::vector<Rect> input(rects.begin(), rects.end());
        const auto out = unionRects(input);
        // Comparing each piece with those after it tests every pair once.
        for (std::size_t i = 0; i < out.size(); ++i) {
            QVERIFY(!out[i].isEmpty());
            for (std::size_t j = i + 1; j < out.size(); ++j)
                QVERIFY2(!intersected(out[i], out[j]), "union pieces overlap");
        }
        // The window from -12 to 34 encloses the rectangles of the table with a margin. A new row
        // that reaches further needs a larger window, or part of it goes unchecked.
        for (std::int64_t y = -12; y < 35; ++y) {
            for (std::int64_t x = -12; x < 35; ++x)
                QCOMPARE(covers(out, x, y), covers(input, x, y));
        }
    }

    void mergesEqualBandsOfTheUnion()
    {
        // Two side-by-side columns of equal height are one band of two rectangles.
        const auto out = unionRects({xywh(0, 0, 10, 50), xywh(20, 0, 10, 50), xywh(0, 10, 10, 20)});
        // The third rectangle lies inside the first column, and its edges at rows 10 and 30 would
        // cut the columns into three bands, six rectangles in all. Those bands hold the same x
        // ranges, so they have to come back as one.
        QCOMPARE(out.size(), std::size_t(2));
        // The order within a band is part of the check: left column first.
        QCOMPARE(out[0], xywh(0, 0, 10, 50));
        QCOMPARE(out[1], xywh(20, 0, 10, 50));
    }

    void roundedRectSpansRoundOnlyTheCorners_data()
    {
        QTest::addColumn<Rect>("box");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("effective"); // the radius after the clamp to half the smaller side
        QTest::newRow("panel at scale 1") << xywh(20, 120, 300, 200) << 20 << 20;
        QTest::newRow("panel at scale 1.5") << xywh(0, 0, 450, 300) << 30 << 30;
        // The smaller side is 40, so 1000 is cut to 20 and the two short ends become half circles.
        QTest::newRow("radius beyond half a side") << xywh(5, 5, 100, 40) << 1000 << 20;
        QTest::newRow("square corners") << xywh(-10, -10, 30, 30) << 0 << 0;
        QTest::newRow("negative radius is square") << xywh(3, 4, 10, 10) << -5 << 0;
    }
    // Decides for each pixel from the geometry whether it must show, must not show or may do
    // either, and compares that with the spans.
    void roundedRectSpansRoundOnlyTheCorners()
    {
        QFETCH(Rect, box);
        QFETCH(int, radius);
        QFETCH(int, effective);
        const auto spans = roundedRectSpans(box, radius, kWindowCoordinateSpace);
        QVERIFY(!spans.empty());
        std::int64_t previousBottom = box.top;
        for (const Rect &s : spans) {
            QVERIFY(!s.isEmpty());
            QVERIFY(s.left >= box.left && s.right <= box.right && s.top >= box.top && s.bottom <= box.bottom);
            QVERIFY(s.top >= previousBottom);
            previousBottom = s.bottom;
        }
        // A pixel shows when its centre lies inside the rounded rectangle; within half a pixel
        // of the arc either answer is right.
        const double r = effective;
        for (std::int64_t y = box.top - 2; y < box.bottom + 2; ++y) {
            for (std::int64_t x = box.left - 2; x < box.right + 2; ++x) {
                // Distances are taken from pixel centres, half a pixel in from the top left corner
                // of the pixel.
                const double px = x + 0.5, py = y + 0.5;
                // Clamping gives the nearest point of the inner rectangle whose corners are the
                // centres of the corner circles. For the first box, pixel (20, 120) has centre
                // (20.5, 120.5) and nearest point (40, 140): about 27.6 away, so 7.6 outside the
                // arc. This needs the effective radius: with the raw 1000 the lower bound would
                // exceed the upper one, which std::clamp does not allow.
                const double cx = std::clamp(px, box.left + r, box.right - r);
                const double cy = std::clamp(py, box.top + r, box.bottom - r);
                const bool inBox = box.contains(x, y);
                const double fromArc = std::hypot(px - cx, py - cy) - r; // > 0: outside the corner's circle
                // With square corners the nearest point is the pixel centre itself, so the
                // distance from the arc is 0 inside the box and would never pass the -0.75 test.
                // The separate r == 0 condition makes those pixels required as well.
                if (!inBox || fromArc > 0.75)
                    QVERIFY2(!covers(spans, x, y), qPrintable(QString("(%1,%2) shows").arg(x).arg(y)));
                else if (fromArc < -0.75 || r == 0)
                    QVERIFY2(covers(spans, x, y), qPrintable(QString("(%1,%2) is cut away").arg(x).arg(y)));
                // Symmetric about both centre lines.
                QCOMPARE(covers(spans, x, y), covers(spans, box.left + box.right - 1 - x, y));
                // The - 1 allows for the exclusive bottom edge: in a box from 120 to 320, row 120
                // mirrors to row 319.
                QCOMPARE(covers(spans, x, y), covers(spans, x, box.top + box.bottom - 1 - y));
            }
        }
        // The corner pixel's centre is half a pixel in from both sides. With radius 1 it lies
        // about 0.71 from the circle's centre and shows; with radius 2 it lies about 2.12 away and
        // is cut.
        QCOMPARE(covers(spans, box.left, box.top), effective < 2);
        // One radius away from the corner the straight edges begin. For the first box these are
        // pixels (40, 120) and (20, 140).
        QVERIFY(covers(spans, box.left + effective, box.top) && covers(spans, box.left, box.top + effective));
    }

    void roundedRectSpansStayInsideTheClip()
    {
        const Rect box = xywh(0, 0, 80, 60);
        // With radius 16 the upper corners take up rows 0 to 15. The clip starts at row 5, within
        // them, and ends after row 24, so curved and straight rows are both cut.
        const Rect clip = xywh(10, 5, 100, 20);
        const auto clipped = roundedRectSpans(box, 16, clip);
        const auto whole = roundedRectSpans(box, 16, kWindowCoordinateSpace);
        for (std::int64_t y = -2; y < 62; ++y) {
            for (std::int64_t x = -2; x < 82; ++x)
                QCOMPARE(covers(clipped, x, y), covers(whole, x, y) && clip.contains(x, y));
        }
        QVERIFY(roundedRectSpans(box, 16, xywh(100, 100, 5, 5)).empty());
        // A box without width yields no spans, even with a positive radius.
        QVERIFY(roundedRectSpans(xywh(0, 0, 0, 10), 4, kWindowCoordinateSpace).empty());
        // Far larger than any window: its corners lie outside the coordinate space and what is
        // left is the clip itself, with no row-by-row walk.
        QCOMPARE(roundedRectSpans(xywh(-1000000000, -1000000000, 2000000000, 2000000000), 20, kWindowCoordinateSpace),
                 std::vector<Rect>{kWindowCoordinateSpace});
    }

    void unionOfRowShapesIsTheBandedUnion_data()
    {
        QTest::addColumn<QList<QList<Rect>>>("shapes");
        // The span functions give vectors, while the table columns hold QLists.
        const auto q = [](const std::vector<Rect> &v) { return QList<Rect>(v.begin(), v.end()); };
        // The orb covers rows 0 to 39 and the panel rows 20 to 69, so the shapes share rows and
        // also pixels.
        QTest::newRow("orb over the panel's corner")
            << QList<QList<Rect>>{q(ellipseSpans(xywh(0, 0, 40, 40), kWindowCoordinateSpace)),
                                  q(roundedRectSpans(xywh(20, 20, 60, 50), 10, kWindowCoordinateSpace))};
        // The orb ends at row 30 and the panel begins at 36; the six rows between them must stay
        // empty.
        QTest::newRow("orb above the panel with a gap")
            << QList<QList<Rect>>{q(ellipseSpans(xywh(2, 0, 30, 30), kWindowCoordinateSpace)),
                                  q(roundedRectSpans(xywh(0, 36, 70, 30), 8, kWindowCoordinateSpace))};
        // Both shapes have the same rows, so each band holds two rectangles with a gap from 30 to
        // 40 at the straight part.
        QTest::newRow("side by side, same rows")
            << QList<QList<Rect>>{q(roundedRectSpans(xywh(0, 0, 30, 30), 6, kWindowCoordinateSpace)),
                                  q(roundedRectSpans(xywh(40, 0, 30, 30), 6, kWindowCoordinateSpace))};
        // The two rectangles span the same columns and meet at row 5, a case where bands of
        // different shapes can be merged.
        QTest::newRow("touching rows") << QList<QList<Rect>>{{xywh(0, 0, 10, 5)}, {xywh(0, 5, 10, 5)}};
        QTest::newRow("an empty shape") << QList<QList<Rect>>{{}, {xywh(-5, -5, 10, 10)}};
        QTest::newRow("nothing") << QList<QList<Rect>>{};
    }
    void unionOfRowShapesIsTheBandedUnion()
    {
        QFETCH(QList<QList<Rect>>, shapes);
        // The same rectangles are kept twice: grouped by shape for the function under test, and in
        // one flat list as the reference for the general union.
        std::vector<std::vector<Rect>> input;
        std::vector<Rect> all;
        for (const auto &shape : shapes) {
            input.emplace_back(shape.begin(), shape.end());
            all.insert(all.end(), shape.begin(), shape.end());
        }
        const auto out = unionOfRowShapes(input);
        for (std::int64_t y = -8; y < 80; ++y) {
            for (std::int64_t x = -8; x < 90; ++x)
                QCOMPARE(covers(out, x, y), covers(all, x, y));
        }
        // The same disjoint bands, with equal bands merged, as the general union gives.
        QCOMPARE(out, unionRects(all));
    }

    // The first region is drawn as an ellipse and the second as a rounded rectangle with the given
    // radius. The position in the list decides this, so the orb has to come first.
    void outlinesTheOrbAndThePanel()
    {
        // With no regions, or only an empty one, there is no outline at all.
        QVERIFY(windowOutline({}, 20).empty());
        QVERIFY(windowOutline({xywh(0, 0, 0, 0)}, 20).empty());
        // The lone orb: its body, without the click margin whose glow would blend with black.
        const Rect orb = xywh(20, 20, 64, 64), panel = xywh(20, 120, 300, 200);
        QCOMPARE(windowOutline({orb}, 20), ellipseSpans(orb, kWindowCoordinateSpace));

        const auto outline = windowOutline({orb, panel}, 20);
        // The expected value joins the rows of both shapes and passes them through the general
        // union, so the order and splitting of the bands are compared too, not just the pixels.
        QCOMPARE(outline, unionRects([&] {
                     auto rows = ellipseSpans(orb, kWindowCoordinateSpace);
                     const auto panelRows = roundedRectSpans(panel, 20, kWindowCoordinateSpace);
                     rows.insert(rows.end(), panelRows.begin(), panelRows.end());
                     return rows;
                 }()));
        // These are the orb's centre, 20 + 32 = 52 both ways, the panel's centre at (170, 220),
        // and the orb's leftmost pixel in its middle row.
        QVERIFY(covers(outline, 52, 52) && covers(outline, 170, 220) && covers(outline, orb.left, 52));
        QVERIFY(!covers(outline, orb.left - 4, 52)); // the click margin
        // The orb ends at row 84 and the panel starts at row 120, so row 105 belongs to neither.
        QVERIFY(!covers(outline, 52, 105)); // between the orb and the panel
        QVERIFY(!covers(outline, 20, 120)); // the panel's corner
        // An orb that is not laid out adds no ellipse.
        QCOMPARE(windowOutline({xywh(0, 0, 0, 0), panel}, 20), roundedRectSpans(panel, 20, kWindowCoordinateSpace));
    }

    void readsClickableRegions_data()
    {
        QTest::addColumn<Value>("argument");
        QTest::addColumn<QList<Rect>>("expected");
        QTest::newRow("not a list clears") << Value("x") << QList<Rect>{};
        QTest::newRow("null clears") << Value() << QList<Rect>{};
        // Entries that are not maps are skipped, and the regions around them keep their order.
        QTest::newRow("maps only") << Value(List{region(1, 2, 3, 4), Value(5), Value("r"), region(10, 10, 5, 5)})
                                   << QList<Rect>{xywh(1, 2, 3, 4), xywh(10, 10, 5, 5)};
        // The missing y and the text "9" both read as 0, while the 64-bit 3 is accepted. The
        // region is kept although its width is 0; leaving out empty regions is not the reader's
        // task.
        QTest::newRow("missing and wrong keys are 0") << Value(
            List{Value(Map{{Value("x"), Value(7)}, {Value("w"), Value("9")}, {Value("h"), Value(std::int64_t(3))}})})
                                                      << QList<Rect>{xywh(7, 0, 0, 3)};
    }
    void readsClickableRegions()
    {
        QFETCH(Value, argument);
        QFETCH(QList<Rect>, expected);
        const auto regions = clickableRegionsFromArgument(argument);
        QCOMPARE(QList<Rect>(regions.begin(), regions.end()), expected);
    }

    void plansTheClickShape()
    {
        using Kind = ClickShape::Kind;
        // No regions at all and a single empty region are different cases: the first makes the
        // whole window clickable, the second leaves the shape as it was.
        QCOMPARE(planClickShape({}, 96).kind, Kind::wholeWindow);
        QCOMPARE(planClickShape({xywh(5, 5, 0, 10)}, 96).kind, Kind::unchanged);

        // A single region becomes an ellipse in a box widened by the dpi-dependent margin. At 96
        // dpi that is 8 on each side: 8 - 8 = 0 for the position and 64 + 16 = 80 for the size.
        const ClickShape orb = planClickShape({xywh(8, 8, 64, 64)}, 96);
        QCOMPARE(orb.kind, Kind::ellipse);
        QCOMPARE(orb.ellipseBox, Rect(xywh(0, 0, 80, 80)));
        QCOMPARE(orb.input, ellipseSpans(orb.ellipseBox, kWindowCoordinateSpace));

        // A region far larger than any window is cut to the window coordinate space, not
        // rasterised row by row across two billion rows.
        const ClickShape huge = planClickShape({xywh(-1000000000, -1000000000, 2000000000, 2000000000)}, 96);
        QCOMPARE(huge.kind, Kind::ellipse);
        QVERIFY(!huge.input.empty());
        QVERIFY(huge.input.size() <= 65536);
        // A span equals its intersection with the coordinate space only if it lies wholly inside
        // it.
        for (const Rect &r : huge.input)
            QVERIFY(intersected(r, kWindowCoordinateSpace) == r);
        // At 144 dpi the margin is 12, which gives 8 - 12 = -4 and 64 + 24 = 88.
        QCOMPARE(planClickShape({xywh(8, 8, 64, 64)}, 144).ellipseBox, Rect(xywh(-4, -4, 88, 88)));

        // Two or more regions are united without a margin: x 0 to 10 and x 5 to 15 become one
        // rectangle 15 wide.
        const ClickShape panel = planClickShape({xywh(0, 0, 10, 10), xywh(5, 0, 10, 10)}, 96);
        QCOMPARE(panel.kind, Kind::rectangles);
        QCOMPARE(panel.input, std::vector<Rect>{xywh(0, 0, 15, 10)});
        // Several regions that are all empty leave nothing clickable.
        const ClickShape none = planClickShape({xywh(0, 0, 0, 0), xywh(1, 1, 0, 0)}, 96);
        // The kind matters here: a lone empty region means unchanged, but several empty ones are
        // rectangles with an empty input.
        QCOMPARE(none.kind, Kind::rectangles);
        QVERIFY(none.input.empty());
    }

    void mapsVirtualKeysToKeysyms_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("keysym"); // 0: not supported
        QTest::newRow("space") << 0x20 << 0x20;
        // Letters map to the lower-case keysym, 0x20 above the virtual key: 0x41 becomes 0x61.
        QTest::newRow("A") << 0x41 << 0x61;
        QTest::newRow("Z") << 0x5A << 0x7A;
        QTest::newRow("0") << 0x30 << 0x30;
        QTest::newRow("9") << 0x39 << 0x39;
        QTest::newRow("F1") << 0x70 << 0xFFBE;
        QTest::newRow("F12") << 0x7B << 0xFFC9;
        // Function keys run in one sequence: 0x7C is 12 past F1 at 0x70, and 0xFFBE + 12 = 0xFFCA.
        QTest::newRow("F13") << 0x7C << 0xFFCA;
        QTest::newRow("F24") << 0x87 << 0xFFD5;
        // This code equals the character code of "a", so passing codes through unchanged would
        // grab a letter key instead of the keypad.
        QTest::newRow("numpad 1 (the lower-case a code)") << 0x61 << 0xFFB1;
        QTest::newRow("numpad divide") << 0x6F << 0xFFAF;
        QTest::newRow("enter") << 0x0D << 0xFF0D;
        QTest::newRow("escape") << 0x1B << 0xFF1B;
        QTest::newRow("delete") << 0x2E << 0xFFFF;
        QTest::newRow("page down") << 0x22 << 0xFF56;
        QTest::newRow("left") << 0x25 << 0xFF51;
        QTest::newRow("menu") << 0x5D << 0xFF67;
        QTest::newRow("semicolon key") << 0xBA << 0x3B;
        QTest::newRow("minus key") << 0xBD << 0x2D;
        QTest::newRow("backslash key") << 0xDC << 0x5C;
        QTest::newRow("ISO key between shift and Z") << 0xE2 << 0x3C;
        QTest::newRow("mute") << 0xAD << 0x1008FF12;
        QTest::newRow("play/pause") << 0xB3 << 0x1008FF14;
        QTest::newRow("unassigned code") << 0x07 << 0;
        QTest::newRow("left windows key is a modifier") << 0x5B << 0;
        // Codes outside a byte must be refused, not cut down: the low byte of 0x100 is 0 and that
        // of -1 is 0xFF.
        QTest::newRow("beyond a byte") << 0x100 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void namesHotkeys_data()
    {
        QTest::addColumn<Value>("argument");
        QTest::addColumn<QString>("text");
        const auto t = Value(true);
        QTest::newRow("default") << Value(Map{{Value("control"), t}, {Value("alt"), t}, {Value("vk"), Value(32)}})
                                 << "Ctrl+Alt+Space";
        // The map lists win, shift and control in that order, yet the text puts Ctrl first, so the
        // order does not come from the argument.
        QTest::newRow("modifiers in a fixed order")
            << Value(Map{{Value("win"), t}, {Value("shift"), t}, {Value("control"), t}, {Value("vk"), Value(0x4B)}})
            << "Ctrl+Shift+Win+K";
        QTest::newRow("keypad") << Value(Map{{Value("alt"), t}, {Value("vk"), Value(0x61)}}) << "Alt+Num 1";
        QTest::newRow("function key") << Value(Map{{Value("vk"), Value(0x7C)}}) << "F13";
        QTest::newRow("punctuation") << Value(Map{{Value("control"), t}, {Value("vk"), Value(0xBA)}}) << "Ctrl+;";
        // A code without a key still gets a text, with the number as two hex digits, so a message
        // can name what was asked for.
        QTest::newRow("no such key") << Value(Map{{Value("control"), t}, {Value("vk"), Value(0x07)}})
                                     << "Ctrl+key 0x07";
    }
    void namesHotkeys()
    {
        QFETCH(Value, argument);
        QFETCH(QString, text);
        // The result is dereferenced unchecked, so each row has to pass a map; any other value
        // gives an empty optional.
        QCOMPARE(QString::fromStdString(hotkeyRequestFromArgument(argument)->text()), text);
    }

    void punctuationKeysKeepTheirUsPlace()
    {
        // Where a layout types none of their characters, the key at the US place is taken.
        QCOMPARE(int(hotkeyKeyForVirtualKey(0xBA).usKeycode), 47);
        QCOMPARE(int(hotkeyKeyForVirtualKey(0xE2).usKeycode), 94);
        // A letter has no US place, which is reported as 0.
        QCOMPARE(int(hotkeyKeyForVirtualKey(0x41).usKeycode), 0);
    }
    void mapsVirtualKeysToKeysyms()
    {
        QFETCH(int, vk);
        QFETCH(int, keysym);
        const auto mapped = keysymForVirtualKey(vk);
        // The table's 0 stands for an empty result, so 0 cannot be used as an expected keysym.
        QCOMPARE(mapped.has_value(), keysym != 0);
        if (mapped)
            QCOMPARE(int(*mapped), keysym);
    }

    void readsHotkeyRequests_data()
    {
        QTest::addColumn<Value>("argument");
        QTest::addColumn<bool>("isMap");
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("modifiers");
        const auto t = Value(true);
        QTest::newRow("not a map") << Value(List{}) << false << 0 << 0;
        QTest::newRow("ctrl+alt+space") << Value(
            Map{{Value("control"), t}, {Value("alt"), t}, {Value("vk"), Value(32)}})
                                        << true << 32 << int(xmod::control | xmod::mod1);
        // Only a boolean true sets a modifier. Control is given as the integer 1 and is dropped,
        // which leaves alt, mod1, alone.
        QTest::newRow("integer 1 is not true")
            << Value(Map{{Value("control"), Value(1)}, {Value("alt"), t}, {Value("vk"), Value(32)}}) << true << 32
            << int(xmod::mod1);
        QTest::newRow("missing vk is space")
            << Value(Map{{Value("shift"), t}, {Value("win"), t}}) << true << 0x20 << int(xmod::shift | xmod::mod4);
        // 65.0 equals the code for A, but a floating-point value is not taken as a key code, so
        // the default, space, applies.
        QTest::newRow("non-integer vk is space") << Value(Map{{Value("vk"), Value(65.0)}}) << true << 0x20 << 0;
        QTest::newRow("64-bit vk") << Value(Map{{Value("vk"), Value(std::int64_t(0x41))}}) << true << 0x41 << 0;
    }
    void readsHotkeyRequests()
    {
        QFETCH(Value, argument);
        QFETCH(bool, isMap);
        QFETCH(int, vk);
        QFETCH(int, modifiers);
        const auto request = hotkeyRequestFromArgument(argument);
        QCOMPARE(request.has_value(), isMap);
        // Without a request there is nothing to compare; the zeros in the row for a non-map are
        // only placeholders.
        if (!request)
            return;
        QCOMPARE(request->vk, vk);
        QCOMPARE(int(request->x11Modifiers()), modifiers);
    }

    // An X11 key grab matches the modifier state exactly, so the hotkey would stop working with
    // CapsLock or NumLock on unless each combination is grabbed as well.
    void grabsEveryLockVariant()
    {
        const std::uint16_t mods = xmod::control | xmod::mod1;
        const std::uint16_t numLock = 1u << 4; // Mod2, the usual NumLock bit
        const LockVariants four = lockVariants(mods, numLock);
        // The count is checked before the entries are read, because with fewer variants the later
        // ones would have no meaning.
        QCOMPARE(four.count, std::size_t(4));
        QCOMPARE(four.modifiers[0], mods);
        QCOMPARE(four.modifiers[1], std::uint16_t(mods | xmod::lock));
        QCOMPARE(four.modifiers[2], std::uint16_t(mods | numLock));
        QCOMPARE(four.modifiers[3], std::uint16_t(mods | xmod::lock | numLock));
        // Without a NumLock modifier the duplicates collapse.
        QCOMPARE(lockVariants(mods, 0).count, std::size_t(2));
    }

    void readsXftDpi_data()
    {
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<double>("dpi"); // 0: absent
        QTest::newRow("absent") << QByteArray("Xft.antialias:\t1\n") << 0.0;
        QTest::newRow("empty") << QByteArray() << 0.0;
        QTest::newRow("tab") << QByteArray("Xft.antialias:\t1\nXft.dpi:\t144\n") << 144.0;
        QTest::newRow("spaces, no newline") << QByteArray("Xft.dpi:   120  ") << 120.0;
        QTest::newRow("fraction") << QByteArray("Xft.dpi:\t96.5\n") << 96.5;
        // Both lines are valid and the later one replaces the earlier, giving 192.
        QTest::newRow("last wins") << QByteArray("Xft.dpi: 96\nXft.dpi: 192\n") << 192.0;
        // The resource name has to match in full: one name here continues after "dpi" and the
        // other has a prefix.
        QTest::newRow("other resource with same suffix") << QByteArray("*Xft.dpi2: 200\nfooXft.dpi: 150\n") << 0.0;
        QTest::newRow("garbage") << QByteArray("Xft.dpi: lots\n") << 0.0;
        // A dpi of 0 counts as absent, so a caller never gets a zero to scale by.
        QTest::newRow("zero") << QByteArray("Xft.dpi: 0\n") << 0.0;
    }
    void readsXftDpi()
    {
        QFETCH(QByteArray, resources);
        QFETCH(double, dpi);
        // The view carries its own length, so a value that ends with the data and not with a
        // newline has to be read correctly too.
        const auto parsed = xftDpiFromResources(std::string_view(resources.constData(), resources.size()));
        QCOMPARE(parsed.has_value(), dpi != 0.0);
        if (parsed)
            QCOMPARE(*parsed, dpi);
    }

    void buildsWorkAreas()
    {
        const std::vector<Monitor> two{{xywh(0, 0, 1920, 1080), false}, {xywh(1920, 0, 1280, 1024), true}};
        // A top panel of 30 pixels on the first monitor cuts it; the second meets the desktop
        // work area only partly.
        const auto areas = workAreas(two, xywh(0, 30, 2800, 1050), 1.5);
        QCOMPARE(areas.size(), std::size_t(2));
        // The panel takes 30 rows off the top, 1080 - 30 = 1050. The scale of 1.5 is handed on as
        // given and does not change the rectangle.
        QCOMPARE(areas[0], (WorkArea{xywh(0, 30, 1920, 1050), 1.5, false}));
        // The work area ends at x 2800 and starts at y 30, which leaves 2800 - 1920 = 880 by 1024
        // - 30 = 994 of the second monitor. Its primary flag is kept although the other monitor is
        // at the origin.
        QCOMPARE(areas[1], (WorkArea{xywh(1920, 30, 880, 994), 1.5, true}));

        // No desktop work area: the monitors themselves. Nobody flagged: the one at the origin.
        const std::vector<Monitor> unflagged{{xywh(-1280, 0, 1280, 1024), false}, {xywh(0, 0, 1920, 1080), false}};
        const auto plain = workAreas(unflagged, std::nullopt, 1.0);
        QCOMPARE(plain[0], (WorkArea{xywh(-1280, 0, 1280, 1024), 1.0, false}));
        // The origin decides here, not the place in the list: the second entry becomes primary and
        // the order stays as it was.
        QCOMPARE(plain[1], (WorkArea{xywh(0, 0, 1920, 1080), 1.0, true}));

        // A work area that misses a monitor leaves the monitor whole; nothing at the origin
        // and nothing flagged: the first is primary.
        const auto apart =
            workAreas({{xywh(100, 100, 50, 50), false}, {xywh(200, 100, 50, 50), false}}, xywh(0, 0, 10, 10), 1.0);
        QCOMPARE(apart[0], (WorkArea{xywh(100, 100, 50, 50), 1.0, true}));
        // Only one monitor is made primary by the fallback.
        QCOMPARE(apart[1].primary, false);
        QVERIFY(workAreas({}, std::nullopt, 1.0).empty());
    }

    // Microphone and system audio become one stream: each source's packets wait for the
    // other's, a stalled source holds the other back only so far, an ended one not at all.
    void mixesCaptureSources()
    {
        using Samples = std::vector<std::int16_t>;
        // One call on the mixer and the samples it must return at once. For a flush or an end the
        // input is not passed on, so it is left empty in the table.
        struct Step {
            int source; // -1: flush
            Samples in;
            bool end = false;
            Samples out;
        };
        // maxLead is counted in samples: how far one source may run ahead before its samples go
        // out without the other's.
        struct Case {
            const char *name;
            std::size_t sources;
            std::size_t maxLead;
            std::vector<Step> steps;
        };
        // In the stalled case the lead is 2, so of 1, 2, 3, 4 the first two go out alone. The late
        // 10 then meets the 3 and gives 13, not 11: time already sent counts as silence for the
        // late source. The flush releases the 4. In the last case the flush sends 5, 5 the same
        // way, after which 7 waits for 1 and gives 8.
        const std::vector<Case> cases{
            {"one source goes out as it comes", 1, 4, {{0, {1, 2, 3}, false, {1, 2, 3}}}},
            {"two sources are summed where both arrived",
             2,
             100,
             {{0, {100, 200, 300}, false, {}}, {1, {10, 20}, false, {110, 220}}, {-1, {}, false, {300}}}},
            {"sums saturate", 2, 100, {{0, {30000, -30000}, false, {}}, {1, {10000, -10000}, false, {32767, -32768}}}},
            {"an ended source is no longer waited for",
             2,
             100,
             {{0, {1, 2}, false, {}}, {1, {}, true, {1, 2}}, {0, {3}, false, {3}}, {1, {9}, false, {}}}},
            {"a stalled source holds the other back by at most the lead",
             2,
             2,
             {{0, {1, 2, 3, 4}, false, {1, 2}}, {1, {10}, false, {13}}, {-1, {}, false, {4}}}},
            {"flush pads with silence and both sources keep running",
             2,
             100,
             {{0, {5, 5}, false, {}}, {-1, {}, false, {5, 5}}, {1, {7}, false, {}}, {0, {1}, false, {8}}}},
        };
        for (const Case &c : cases) {
            // Each case gets a new mixer, but its steps share it: what a step returns depends on
            // the samples held back by the steps before.
            quillory::host::pcm::PcmMixer mixer(c.sources, c.maxLead);
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const Step &step = c.steps[i];
                // The flush test comes first because its source is -1, which would turn into a
                // huge index in the casts below.
                const Samples out = step.source < 0 ? mixer.flush()
                    : step.end                      ? mixer.end(std::size_t(step.source))
                                                    : mixer.add(std::size_t(step.source), step.in);
                QVERIFY2(out == step.out, qPrintable(QStringLiteral("%1, step %2").arg(c.name).arg(i)));
            }
        }
    }
};

// This main creates a QCoreApplication only, so the tests run without a display and must not
// create windows. The moc include has to follow the class, which is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(HostCommonTests)
#include "common_tests.moc"
