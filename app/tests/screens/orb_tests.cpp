// The orb's gesture (tap or drag), when its animations run, and the values its drawing reads.

#include "features/floating_ui/screens/drag_gesture.h"
#include "features/floating_ui/screens/orb_controller.h"

#include <QSignalSpy>
#include <cmath>
#include <QtTest>

using namespace quillory;

namespace {

// "expanded,busy,..." → the controller with those inputs set.
void applyFlags(OrbController &orb, const QString &flags)
{
    // SkipEmptyParts turns an empty string into an empty list. Every setter is called each time,
    // so applying "" after "busy,paused" clears both instead of leaving the earlier inputs in
    // place.
    const QStringList list = flags.split(u',', Qt::SkipEmptyParts);
    orb.setExpanded(list.contains(QStringLiteral("expanded")));
    orb.setRecording(list.contains(QStringLiteral("recording")));
    orb.setBusy(list.contains(QStringLiteral("busy")));
    orb.setHovered(list.contains(QStringLiteral("hovered")));
    orb.setPressed(list.contains(QStringLiteral("pressed")));
    // This flag is inverted: a row has to name "still" to turn ambient animation off, and a row
    // that leaves it out runs with it on.
    orb.setAmbientEnabled(!list.contains(QStringLiteral("still")));
    orb.setPaused(list.contains(QStringLiteral("paused")));
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the
// table for the slot of the same name. Each test builds its own gesture or controller, so no state
// passes from row to row.
class OrbTests : public QObject {
    Q_OBJECT

private slots:
    // Pointer events: "m x y" moves, "up" releases, "cancel" cancels; the press is at (0, 0).
    void gestureTapsOrDrags_data()
    {
        // The values streamed into a row must follow the order and types of these columns, and
        // QFETCH reads them back by the same names and types.
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("ends");
        QTest::newRow("orb 7 px, release: tap") << 8.0 << true << "m 7 0;up" << 1 << 0 << 0 << 0;
        // Reaching the threshold exactly already counts as a drag. The move that starts the drag
        // also reports an update, hence one start and one update from a single move.
        QTest::newRow("orb 8 px, release: drag") << 8.0 << true << "m 8 0;up" << 0 << 1 << 1 << 1;
        // Once 9 px has crossed the threshold, the moves back to 2 and 1 px still report updates.
        // That makes three updates, one start, and no tap on release.
        QTest::newRow("orb back under 8 px keeps dragging")
            << 8.0 << true << "m 0 9;m 0 2;m 0 1;up" << 0 << 1 << 3 << 1;
        // The distance is the straight line: the root of 25 + 36 is about 7.81, below 8. Adding
        // the axes would give 11 and wrongly start a drag.
        QTest::newRow("orb diagonal 7.8 px: tap") << 8.0 << true << "m 5 6;up" << 1 << 0 << 0 << 0;
        // The root of 72 is about 8.49, so this is a drag although neither axis reaches 8 alone.
        QTest::newRow("orb diagonal 8.5 px: drag") << 8.0 << true << "m 6 6;up" << 0 << 1 << 1 << 1;
        QTest::newRow("orb cancel after drag") << 8.0 << true << "m 20 0;cancel" << 0 << 1 << 1 << 1;
        // A cancel below the threshold is silent, while a release at the same place would be a
        // tap.
        QTest::newRow("orb cancel without drag") << 8.0 << true << "m 3 0;cancel" << 0 << 0 << 0 << 0;
        QTest::newRow("moves without a press") << 8.0 << false << "m 30 0;m 40 0" << 0 << 0 << 0 << 0;
        QTest::newRow("handle 5 px") << 6.0 << true << "m 0 5;up" << 1 << 0 << 0 << 0;
        // With a threshold of 6 the first move starts the drag and updates it, and the second only
        // updates it.
        QTest::newRow("handle 6 px") << 6.0 << true << "m 0 6;m 0 12;up" << 0 << 1 << 2 << 1;
    }
    void gestureTapsOrDrags()
    {
        QFETCH(double, threshold);
        QFETCH(bool, press);
        QFETCH(QString, events);
        QFETCH(int, taps);
        QFETCH(int, starts);
        QFETCH(int, updates);
        QFETCH(int, ends);
        DragGesture gesture;
        gesture.setThreshold(threshold);
        // A spy counts signals from its creation on, so all four must exist before the press.
        QSignalSpy tapSpy(&gesture, &DragGesture::tapped), startSpy(&gesture, &DragGesture::dragStarted),
            updateSpy(&gesture, &DragGesture::dragUpdated), endSpy(&gesture, &DragGesture::dragEnded);
        if (press) {
            gesture.press(0, 0);
            QVERIFY(gesture.pressed());
        }
        for (const QString &event : events.split(u';')) {
            const QStringList parts = event.split(u' ');
            // "m 7 0" splits into "m", "7" and "0". A word other than "m" or "up" is taken as a
            // cancel.
            if (parts[0] == u"m")
                gesture.move(parts[1].toDouble(), parts[2].toDouble());
            else if (parts[0] == u"up")
                gesture.release();
            else
                gesture.cancel();
        }
        QCOMPARE(tapSpy.count(), taps);
        QCOMPARE(startSpy.count(), starts);
        QCOMPARE(updateSpy.count(), updates);
        QCOMPARE(endSpy.count(), ends);
        // Release and cancel must both leave the gesture idle. The row without a press must never
        // have left that state.
        QVERIFY(!gesture.pressed());
        QVERIFY(!gesture.dragging());
    }

    // Breathing runs unless expanded (then held at 0.55); the spin runs only while busy and
    // not recording (else it rests at 0); nothing runs without ambient animation.
    void animationsStartAndStop_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("breathing");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<double>("restingBreath"); // checked when not breathing
        QTest::addColumn<double>("restingSpin"); // checked when not spinning
        // Where an animation runs, its resting value in the row is a filler that is not compared.
        QTest::newRow("collapsed") << "" << true << false << 0.0 << 0.0;
        QTest::newRow("collapsed busy") << "busy" << true << true << 0.0 << 0.0;
        QTest::newRow("expanded") << "expanded" << false << false << 0.55 << 0.0;
        QTest::newRow("expanded busy") << "expanded,busy" << false << true << 0.55 << 0.0;
        // Recording overrides both other inputs: breathing runs although the orb is expanded, and
        // the spin rests although it is busy.
        QTest::newRow("recording while expanded and busy") << "expanded,busy,recording" << true << false << 0.0 << 0.0;
        QTest::newRow("still") << "busy,still" << false << false << 0.5 << 0.35;
        // Pausing rests at 0.55 and 0, the same values as an expanded idle orb, and not at the 0.5
        // and 0.35 of "still".
        QTest::newRow("hidden or screen locked") << "busy,paused" << false << false << 0.55 << 0.0;
    }
    void animationsStartAndStop()
    {
        QFETCH(QString, flags);
        QFETCH(bool, breathing);
        QFETCH(bool, spinning);
        QFETCH(double, restingBreath);
        QFETCH(double, restingSpin);
        OrbController orb;
        // No QML engine creates this controller, so the test must report completion itself; until
        // then neither animation starts.
        orb.componentComplete();
        applyFlags(orb, flags);
        QCOMPARE(orb.breathing(), breathing);
        QCOMPARE(orb.spinning(), spinning);
        // A running value changes with time, so only a resting one can be compared with a fixed
        // number.
        if (!breathing)
            QCOMPARE(orb.breath(), restingBreath);
        if (!spinning)
            QCOMPARE(orb.spin(), restingSpin);

        // Back to the plain collapsed orb: the spin stops and rests at 0, breathing resumes.
        applyFlags(orb, QString());
        QVERIFY(orb.breathing());
        QVERIFY(!orb.spinning());
        // After the "still" row this also proves that the spin leaves 0.35 and returns to 0.
        QCOMPARE(orb.spin(), 0.0);
    }

    // The slow breathing steps at a rate the eye needs, not at the display's: each step is a
    // frame drawn, all day long.
    void breathingStepsGently()
    {
        OrbController orb;
        orb.componentComplete();
        QVERIFY(orb.breathing());
        QSignalSpy steps(&orb, &OrbController::valuesChanged);
        QTest::qWait(1000);
        // The lower bound shows that breathing really moves, with room for a slow machine. The
        // upper bound is the number of whole frames in a second plus two: a frame of 50 ms, for
        // example, would allow 22 steps.
        QVERIFY2(steps.size() >= 5 && steps.size() <= 1000 / OrbController::breathingFrameMs + 2,
                 qPrintable(QString::number(steps.size())));
    }

    void animationsWaitUntilTheOrbIsShown()
    {
        OrbController orb;
        // Busy is set before completion, so the input must be remembered: componentComplete alone
        // then starts both animations.
        orb.setBusy(true);
        QVERIFY(!orb.breathing());
        QVERIFY(!orb.spinning());
        orb.componentComplete();
        QVERIFY(orb.breathing());
        QVERIFY(orb.spinning());
    }

    // With ambient animation off the breathing value is 0.5 and the spin 0.35, so every value
    // of the drawing is fixed (diameter 56).
    void appearanceFollowsTheInputs_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("ring");
        QTest::addColumn<double>("icon");
        QTest::addColumn<double>("glow");
        QTest::addColumn<double>("blur");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("parts"); // visible extras: halo, arc, pulse
        // The icon size is 0.44 of the diameter: 0.44 * 56 = 24.64.
        QTest::newRow("collapsed") << "still" << 0.97 << 1.5 << 24.64 << 0.27 << 17.0 << "primary"
                                   << "halo";
        QTest::newRow("hovered") << "still,hovered" << 0.97 * 1.04 << 1.5 << 24.64 << 0.3 << 17.0 << "primary"
                                 << "halo";
        // Hover and press multiply: 0.97 * 1.04 * 0.96 is about 0.968. Pressing leaves the glow at
        // its hovered 0.3.
        QTest::newRow("hovered and pressed")
            << "still,hovered,pressed" << 0.97 * 1.04 * 0.96 << 1.5 << 24.64 << 0.3 << 17.0 << "primary"
            << "halo";
        QTest::newRow("expanded") << "still,expanded" << 1.0 << 1.5 << 24.64 << 0.27 << 17.0 << "primary"
                                  << "";
        QTest::newRow("expanded busy") << "still,expanded,busy" << 1.0 << 1.5 << 24.64 << 0.248 << 17.0 << "tertiary"
                                       << "arc";
        // Recording wins over busy: the accent is "error" and the pulse replaces the arc. The icon
        // shrinks to 0.42 * 56 = 23.52.
        QTest::newRow("recording and busy") << "still,recording,busy" << 1.0 << 2.8 << 23.52 << 0.34 << 18.0 << "error"
                                            << "pulse";
    }
    void appearanceFollowsTheInputs()
    {
        QFETCH(QString, flags);
        QFETCH(double, scale);
        QFETCH(double, ring);
        QFETCH(double, icon);
        QFETCH(double, glow);
        QFETCH(double, blur);
        QFETCH(QString, accent);
        QFETCH(QString, parts);
        OrbController orb;
        orb.componentComplete();
        applyFlags(orb, flags);
        QCOMPARE(orb.scale(), scale);
        QCOMPARE(orb.ringWidth(), ring);
        QCOMPARE(orb.iconSize(), icon);
        QCOMPARE(orb.glowOpacity(), glow);
        QCOMPARE(orb.glowBlur(), blur);
        QCOMPARE(orb.accentRole(), accent);
        QCOMPARE(orb.iconName(),
                 flags.contains(QStringLiteral("recording")) ? QStringLiteral("mic") : QStringLiteral("sparkle"));
        // Each extra is compared for absence as well as presence, so a part that shows without
        // being listed fails the row.
        QCOMPARE(orb.haloVisible(), parts.contains(QStringLiteral("halo")));
        QCOMPARE(orb.arcVisible(), parts.contains(QStringLiteral("arc")));
        QCOMPARE(orb.pulseVisible(), parts.contains(QStringLiteral("pulse")));
        if (orb.haloVisible()) {
            // The 0.5 is the resting breath. The radii come to 26.88 + 6.16 = 33.04 and 26.88 +
            // 3.276 = 30.156.
            QCOMPARE(orb.haloRadius1(), 0.48 * 56 + 0.22 * 0.5 * 56);
            QCOMPARE(orb.haloRadius2(), 0.48 * 56 + 0.117 * 0.5 * 56);
        }
        // A resting spin of 0.35 turns puts the start of the arc at 126 degrees.
        if (orb.arcVisible())
            QCOMPARE(orb.arcStartDegrees(), 0.35 * 360);
        if (orb.pulseVisible()) {
            QCOMPARE(orb.pulseRadius(), 0.48 * 56 + 0.06 * 0.5 * 56);
            QCOMPARE(orb.pulseOpacity(), 0.24);
        }
    }

    // One breathing cycle: 0 → 1 over the first half and back, eased with a sine in-out.
    void breathingPingPongs_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("value");
        QTest::newRow("start") << 0.0 << 0.0;
        // An eighth of the cycle is a quarter of the way up: (1 - 0.7071) / 2 is about 0.146,
        // where a linear rise would give 0.25.
        QTest::newRow("eighth") << 0.125 << (1 - std::cos(M_PI * 0.25)) / 2;
        QTest::newRow("quarter") << 0.25 << 0.5;
        QTest::newRow("top") << 0.5 << 1.0;
        // 0.875 mirrors 0.125 around the top, so both rows expect the same value.
        QTest::newRow("back down") << 0.875 << (1 - std::cos(M_PI * 0.25)) / 2;
        QTest::newRow("end") << 1.0 << 0.0;
    }
    void breathingPingPongs()
    {
        QFETCH(double, t);
        QFETCH(double, value);
        // An absolute tolerance is needed because two rows expect 0, where the relative comparison
        // of QCOMPARE would accept nothing but an exact 0.
        QVERIFY(std::abs(OrbController::breathAt(t) - value) < 1e-9);
    }
};

QTEST_MAIN(OrbTests)
#include "orb_tests.moc"
