// The shared panel blocks: wrapping of the action row, the optional subtitle line and the
// busy label's dots.

#include "support/screen_fixture.h"

#include <QQmlProperty>

using quillory::testing::ScreenFixture;

// Loads a small QML snippet around one shared panel block per test, then checks its geometry, its
// enabled state and which named children exist. Each slot builds its own ScreenFixture, so no
// state passes between tests. Where a test changes a property on the loaded root, it reads the
// result straight afterwards without waiting, so the blocks must react to such a change at once.
class ChromeTests : public QObject {
    Q_OBJECT

private slots:
    // Buttons keep their order, lines are right-aligned, and the row wraps when too narrow.
    void actionsWrapRightAligned_data()
    {
        QTest::addColumn<int>("width");
        // Three buttons of 90 need 270 plus gaps, which fits in 400. In 200 only two fit (180 plus
        // a gap), and in 100 just one.
        QTest::addColumn<int>("lines");
        QTest::newRow("all fit") << 400 << 1;
        QTest::newRow("two per line") << 200 << 2;
        QTest::newRow("one per line") << 100 << 3;
    }
    void actionsWrapRightAligned()
    {
        QFETCH(int, width);
        QFETCH(int, lines);
        ScreenFixture f;
        // The QByteArray around the first literal makes + join byte arrays. The second literal
        // starts with a line break, which ends the width binding before the first Rectangle.
        QQuickItem *root = f.loadSource(QByteArray(R"(
            import QtQuick
            import Quillory
            OverlayActions {
                width: )") + QByteArray::number(width)
                                        + R"(
                Rectangle { objectName: "a"; implicitWidth: 90; implicitHeight: 30 }
                Rectangle { objectName: "b"; implicitWidth: 90; implicitHeight: 30 }
                Rectangle { objectName: "c"; implicitWidth: 90; implicitHeight: 30 }
            })");
        QVERIFY(root);
        QQuickItem *a = f.find(QStringLiteral("a")), *b = f.find(QStringLiteral("b")), *c = f.find(QStringLiteral("c"));
        QVERIFY(a && b && c);
        // Laid out once the row is complete (and again, the same, after its buttons arrive).
        QTRY_COMPARE(c->x() + c->width(), qreal(width));
        // Buttons on one line share the same y, so the set keeps one entry per line.
        QSet<qreal> rows{a->y(), b->y(), c->y()};
        QCOMPARE(rows.size(), lines);
        // The last button of every line ends at the right edge.
        QCOMPARE(c->x() + c->width(), qreal(width));
        if (lines == 1) {
            QVERIFY(a->x() < b->x() && b->x() < c->x());
            QCOMPARE(root->implicitHeight(), 30.0);
        }
        if (lines == 2) {
            QCOMPARE(a->y(), b->y());
            QVERIFY(a->x() < b->x());
            QCOMPARE(b->x() + b->width(), qreal(width));
            // Two lines of 30 with a gap of 6 between them.
            QCOMPARE(root->implicitHeight(), 66.0);
        }
    }

    void headerShowsSubtitleOnlyWhenGiven()
    {
        ScreenFixture f;
        QQuickItem *root = f.loadSource(R"(
            import QtQuick
            import Quillory
            OverlayHeader { width: 300; title: "Settings"; icon: "settings"; subtitle: "" })");
        QVERIFY(root);
        QVERIFY(!f.find(QStringLiteral("overlay-subtitle")));
        // The item must appear on a live header too, not just when the subtitle is there at load.
        root->setProperty("subtitle", QStringLiteral("Appearance, shortcut, and connection."));
        QVERIFY(f.find(QStringLiteral("overlay-subtitle")));

        // QQuickItem has no back() of its own, so the signal is looked up by its text at run time.
        QSignalSpy back(root, SIGNAL(back()));
        f.click(f.find(QStringLiteral("overlay-back")));
        QCOMPARE(back.count(), 1);
    }

    void busyLabelCyclesOneToThreeDots()
    {
        ScreenFixture f;
        QQuickItem *root = f.loadSource(R"(
            import QtQuick
            import Quillory
            OverlayBusyLabel { label: "Polishing" })");
        QVERIFY(root);
        auto *text = f.find(QStringLiteral("overlay-busy-text"));
        QVERIFY(text);
        // The steps lie at thirds: 0.34 and 0.67 are just past one and two thirds, and 0.999 must
        // not yield a fourth dot.
        const QList<QPair<double, QString>> cases{
            {0.0, "Polishing."}, {0.34, "Polishing.."}, {0.67, "Polishing..."}, {0.999, "Polishing..."}};
        for (const auto &[t, expected] : cases) {
            root->setProperty("t", t);
            QCOMPARE(text->property("text").toString(), expected);
        }
    }

    // The primary action is disabled and shows its busy label while busy.
    void primaryActionBusy()
    {
        ScreenFixture f;
        QQuickItem *root = f.loadSource(R"(
            import QtQuick
            import Quillory
            OverlayPrimaryAction { label: "Run"; busyLabel: "Running"; busy: true })");
        QVERIFY(root);
        QVERIFY(!root->isEnabled());
        QVERIFY(f.find(QStringLiteral("overlay-busy-text")));
        root->setProperty("busy", false);
        QVERIFY(root->isEnabled());
        QVERIFY(!f.find(QStringLiteral("overlay-busy-text")));
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(ChromeTests)
#include "chrome_tests.moc"
