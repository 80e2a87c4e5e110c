/*
 * Turns a few input flags and a diameter into the numbers the orb is drawn with. A changed flag
 * goes through _setInput, which lets sync start or stop the two animations before anyone is
 * notified. The breathing timer and the spin animation then only emit valuesChanged, and the
 * getters compute their results afresh on each read. Nothing animates before componentComplete has
 * run.
 */
#include "features/floating_ui/screens/orb_controller.h"

#include <QEasingCurve>

#include <cmath>

namespace quillory {

OrbController::OrbController(QObject *parent) : QObject(parent)
{
    // Each step of the breathing reads the clock, so a late step never slows the cycle.
    m_breathing.setInterval(breathingFrameMs);
    m_breathing.setTimerType(Qt::CoarseTimer);
    connect(&m_breathing, &QTimer::timeout, this, &OrbController::valuesChanged);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(1.0);
    m_spin.setDuration(spinTurnMs);
    // Loops until sync stops it; each turn runs evenly from 0 to 1.
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, &OrbController::valuesChanged);
    connect(&m_spin, &QAbstractAnimation::stateChanged, this, &OrbController::valuesChanged);
}

OrbController::~OrbController()
{
    // Stopped while the object is still whole, because a running animation destroyed as a member
    // would emit stateChanged in the middle of destruction.
    m_breathing.stop();
    m_spin.stop();
}

void OrbController::componentComplete()
{
    m_shown = true;
    sync();
}

void OrbController::setDiameter(double diameter)
{
    if (diameter == m_diameter)
        return;
    // No sync here: the size scales the drawing but doesn't decide what animates.
    m_diameter = diameter;
    emit inputsChanged();
    emit valuesChanged();
}

void OrbController::_setInput(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    // Before the signals, so handlers that read breathing or spinning see the state that fits the
    // new input.
    sync();
    emit inputsChanged();
    emit valuesChanged();
}

void OrbController::setExpanded(bool expanded)
{
    _setInput(m_expanded, expanded);
}
void OrbController::setRecording(bool recording)
{
    _setInput(m_recording, recording);
}
void OrbController::setBusy(bool busy)
{
    _setInput(m_busy, busy);
}
void OrbController::setHovered(bool hovered)
{
    _setInput(m_hovered, hovered);
}
void OrbController::setPressed(bool pressed)
{
    _setInput(m_pressed, pressed);
}
void OrbController::setAmbientEnabled(bool enabled)
{
    _setInput(m_ambient, enabled);
}

void OrbController::setPaused(bool paused)
{
    _setInput(m_paused, paused);
}

void OrbController::sync()
{
    const bool ambient = m_ambient && m_shown && !m_paused;
    const bool wantSpin = ambient && m_busy && !m_recording;
    // An expanded orb rests unless it is recording; a collapsed one breathes. Recording also
    // suppresses the spin above, even when busy.
    const bool wantBreathing = ambient && (!m_expanded || m_recording);
    if (wantSpin && !spinning())
        m_spin.start();
    else if (!wantSpin && spinning())
        m_spin.stop();
    if (wantBreathing && !breathing()) {
        // Restarted with the timer, so each run begins at t = 0 and not somewhere in an older
        // cycle.
        m_breathClock.start();
        m_breathing.start();
    } else if (!wantBreathing && breathing()) {
        m_breathing.stop();
    }
}

double OrbController::breath() const
{
    if (!m_ambient)
        return stillBreath;
    if (!breathing())
        return heldBreath;
    const qint64 cycle = 2 * breathingHalfCycleMs;
    // A cycle is 6400 ms: 1600 ms gives t = 0.25 and 4800 ms gives 0.75, and breathAt maps both to
    // 0.5.
    return breathAt(double(m_breathClock.elapsed() % cycle) / cycle);
}

double OrbController::breathAt(double t)
{
    // Folds the cycle into a rise and a fall, 0 to 1 to 0, so the end meets the next start without
    // a jump.
    const double half = t < 0.5 ? 2 * t : 2 - 2 * t;
    return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
}

double OrbController::spin() const
{
    if (!m_ambient)
        return stillSpin;
    return spinning() ? m_spin.currentValue().toDouble() : 0.0;
}

double OrbController::scale() const
{
    // Collapsed, this ranges from 0.9 to 1.04. Hover and press multiply, so both together give
    // 0.9984 of the base.
    double s = (m_expanded || m_recording) ? 1.0 : 0.9 + 0.14 * breath();
    if (m_hovered)
        s *= 1.04;
    if (m_pressed)
        s *= 0.96;
    return s;
}

double OrbController::ringWidth() const
{
    return m_recording ? 2.8 : 1.2 + 0.6 * breath();
}

double OrbController::iconSize() const
{
    return m_recording ? 0.42 * m_diameter : (0.42 + 0.04 * breath()) * m_diameter;
}

// The first match wins: recording hides busy, and busy hides hover.
double OrbController::glowOpacity() const
{
    if (m_recording)
        return 0.34;
    if (m_busy)
        return 0.22 + 0.08 * spin();
    if (m_hovered)
        return 0.3;
    return 0.16 + 0.22 * breath();
}

double OrbController::glowBlur() const
{
    return m_recording ? 18.0 : 10.0 + 14.0 * breath();
}

double OrbController::haloRadius1() const
{
    // At the default diameter of 56 this grows from 26.88 to 39.2; the second halo starts at the
    // same radius and reaches about 33.4.
    return 0.48 * m_diameter + 0.22 * breath() * m_diameter;
}

double OrbController::haloRadius2() const
{
    return 0.48 * m_diameter + 0.117 * breath() * m_diameter;
}

double OrbController::pulseRadius() const
{
    return 0.48 * m_diameter + 0.06 * breath() * m_diameter;
}

double OrbController::pulseOpacity() const
{
    // Runs against the radius: 0.30 when the pulse is smallest, 0.18 when it is largest.
    return 0.18 + 0.12 * (1.0 - breath());
}

QString OrbController::accentRole() const
{
    if (m_recording)
        return QStringLiteral("error");
    if (m_busy)
        return QStringLiteral("tertiary");
    return QStringLiteral("primary");
}

} // namespace quillory
