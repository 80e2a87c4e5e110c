#include "core/window/display_geometry.h"
#include "core/window/floating_placement.h"
#include "shell/panel_size.h"

#include <QtTest>

using namespace quillory;

Q_DECLARE_METATYPE(quillory::WorkArea)

namespace {

const QList<WorkArea> oneArea{WorkArea{QRectF(0, 0, 1920, 1040), 1.0, true}};
const QList<WorkArea> twoAreas{WorkArea{QRectF(0, 0, 1920, 1040), 1.0, true},
                               WorkArea{QRectF(1920, 0, 1920, 1040), 1.0, false}};

OverlayLayout layoutAt(const QList<WorkArea> &areas, QPointF orb)
{
    const FloatingMetrics m = FloatingMetrics::scaled(1.0);
    return layoutFloatingOverlay(areas, orb, m.orbSize, reservedPanelSize(m), m.panelGap, m.windowMargin);
}

} // namespace

class PlacementTests : public QObject {
    Q_OBJECT

private slots:
    void metricsScaleEveryValue()
    {
        const FloatingMetrics one = FloatingMetrics::scaled(1.0);
        QCOMPARE(one.orbSize, QSizeF(56, 56));
        QCOMPARE(reservedPanelSize(one), QSizeF(380, 640));
        const FloatingMetrics big = FloatingMetrics::scaled(1.5);
        QCOMPARE(big.orbSize, QSizeF(84, 84));
        QCOMPARE(big.windowMargin, 27.0);
        QCOMPARE(big.panelGap, 15.0);
        QCOMPARE(reservedPanelSize(big), QSizeF(570, 960));

        // Widest and tallest are taken independently.
        FloatingMetrics mixed = one;
        mixed.menuPanelSize = QSizeF(500, 100);
        QCOMPARE(reservedPanelSize(mixed), QSizeF(500, 640));
    }

    void panelSizeOfEachMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("collapsed") << int(FloatingUiMode::collapsed) << QSizeF();
        QTest::newRow("expanded") << int(FloatingUiMode::expanded) << QSizeF(320, 520);
        QTest::newRow("settings") << int(FloatingUiMode::settings) << QSizeF(320, 520);
        QTest::newRow("workbench") << int(FloatingUiMode::selectionWorkbench) << QSizeF(360, 560);
        QTest::newRow("palette") << int(FloatingUiMode::commandPalette) << QSizeF(360, 560);
        QTest::newRow("personal") << int(FloatingUiMode::personalApps) << QSizeF(360, 560);
        QTest::newRow("catalog") << int(FloatingUiMode::catalogLab) << QSizeF(360, 560);
        QTest::newRow("meeting") << int(FloatingUiMode::meetingNotetaker) << QSizeF(380, 640);
    }
    void panelSizeOfEachMode()
    {
        QFETCH(int, mode);
        QFETCH(QSizeF, size);
        const auto actual = panelSizeFor(FloatingUiMode(mode), FloatingMetrics::scaled(1.0));
        if (size.isNull())
            QVERIFY(!actual.has_value());
        else
            QCOMPARE(actual.value_or(QSizeF()), size);
    }

    void nearestWorkArea_data()
    {
        QTest::addColumn<QList<WorkArea>>("areas");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("inside first") << twoAreas << QPointF(100, 100) << twoAreas[0].rect;
        QTest::newRow("shared edge belongs to the right area") << twoAreas << QPointF(1920, 528) << twoAreas[1].rect;
        QTest::newRow("top-left corner is inside") << twoAreas << QPointF(1920, 0) << twoAreas[1].rect;
        QTest::newRow("bottom edge is outside, nearest wins") << oneArea << QPointF(100, 1040) << oneArea[0].rect;
        QTest::newRow("below both, nearer second") << twoAreas << QPointF(1950, 1100) << twoAreas[1].rect;
        QTest::newRow("below both, tie goes to first") << twoAreas << QPointF(1920, 1100) << twoAreas[0].rect;
        QTest::newRow("no areas, fallback") << QList<WorkArea>{} << QPointF(5000, 5000) << QRectF(0, 0, 1920, 1080);
    }
    void nearestWorkArea()
    {
        QFETCH(QList<WorkArea>, areas);
        QFETCH(QPointF, point);
        QFETCH(QRectF, expected);
        const WorkArea area = quillory::nearestWorkArea(point, areas);
        QCOMPARE(area.rect, expected);
        if (areas.isEmpty()) {
            QVERIFY(area.primary);
            QCOMPARE(area.scale, 1.0);
        }
    }

    void clampOrb_data()
    {
        QTest::addColumn<QPointF>("orb");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QPointF>("expected");
        const QRectF a(0, 0, 1920, 1040);
        QTest::newRow("inside stays") << QPointF(500, 400) << a << QPointF(500, 400);
        QTest::newRow("beyond left and top") << QPointF(-200, -5) << a << QPointF(8, 8);
        QTest::newRow("beyond right and bottom") << QPointF(5000, 2000) << a << QPointF(1856, 976);
        QTest::newRow("offset area") << QPointF(0, 0) << QRectF(1920, 100, 1920, 1040) << QPointF(1928, 108);
        QTest::newRow("area too small: left/top margin wins")
            << QPointF(50, 50) << QRectF(0, 0, 60, 60) << QPointF(8, 8);
    }
    void clampOrb()
    {
        QFETCH(QPointF, orb);
        QFETCH(QRectF, area);
        QFETCH(QPointF, expected);
        QCOMPARE(clampOrbToWorkArea(orb, QSizeF(56, 56), area), expected);
    }

    void layoutExamples_data()
    {
        QTest::addColumn<QList<WorkArea>>("areas");
        QTest::addColumn<QPointF>("orb");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("orbOffset");
        QTest::addColumn<QPointF>("panelOffset");
        // Right of and below the centre: panel to the left, growing upwards.
        QTest::newRow("bottom right") << oneArea << QPointF(1840, 900) << QPointF(1432, 298) << QSizeF(482, 676)
                                      << QPointF(408, 602) << QPointF(18, 18);
        // Left of and above the centre: panel to the right at (86, 20), growing downwards.
        QTest::newRow("top left") << oneArea << QPointF(20, 20) << QPointF(2, 2) << QSizeF(482, 676) << QPointF(18, 18)
                                  << QPointF(84, 18);
        // Dragged off the left edge: the orb is clamped to x = 8 first; the panel cannot grow
        // up or fit below, so it is limited to y = 392 and the window pushed up into the area.
        QTest::newRow("dragged off the left") << oneArea << QPointF(-200, 500) << QPointF(0, 364) << QSizeF(482, 676)
                                              << QPointF(8, 136) << QPointF(74, 28);
        // A tie with the area's centre counts as the left half: the panel opens to the right.
        QTest::newRow("exact horizontal centre") << oneArea << QPointF(932, 100) << QPointF(914, 82) << QSizeF(482, 676)
                                                 << QPointF(18, 18) << QPointF(84, 18);
        // The orb's centre on the shared edge belongs to the second monitor: the orb is
        // clamped to 1928 and the window kept inside that monitor.
        QTest::newRow("second monitor") << twoAreas << QPointF(1892, 100) << QPointF(1920, 82) << QSizeF(482, 676)
                                        << QPointF(8, 18) << QPointF(74, 18);
        // No work areas: the fallback 1920 × 1080 area.
        QTest::newRow("fallback area") << QList<WorkArea>{} << QPointF(1840, 900) << QPointF(1432, 298)
                                       << QSizeF(482, 676) << QPointF(408, 602) << QPointF(18, 18);
        // An area narrower than the panel plus margins: panel at A.left + 8, the window keeps
        // its full width and lines up with the area's right edge.
        QTest::newRow("narrow area") << QList<WorkArea>{WorkArea{QRectF(0, 0, 300, 1040), 1.0, true}}
                                     << QPointF(100, 100) << QPointF(-116, 82) << QSizeF(416, 676) << QPointF(216, 18)
                                     << QPointF(124, 18);
    }
    void layoutExamples()
    {
        QFETCH(QList<WorkArea>, areas);
        QFETCH(QPointF, orb);
        QFETCH(QPointF, origin);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, orbOffset);
        QFETCH(QPointF, panelOffset);
        const OverlayLayout layout = layoutAt(areas, orb);
        QCOMPARE(layout.windowOrigin, origin);
        QCOMPARE(layout.windowSize, size);
        QCOMPARE(layout.orbOffset, orbOffset);
        QCOMPARE(layout.panelOffset, panelOffset);
    }

    void draggedOrbSnapsBackInside()
    {
        // The orb's desktop position after the pass is the clamped one.
        QCOMPARE(layoutAt(oneArea, {-200, 500}).orbScreen(), QPointF(8, 500));
        QCOMPARE(layoutAt(oneArea, {4000, 4000}).orbScreen(), QPointF(1856, 976));
        QCOMPARE(layoutAt(oneArea, {1840, 900}).orbScreen(), QPointF(1840, 900));
    }
};

QTEST_GUILESS_MAIN(PlacementTests)
#include "placement_tests.moc"
