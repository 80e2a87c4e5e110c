#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The orb's animations and every value its drawing depends on. Breathing runs 3200 ms per
// half cycle, forwards then backwards, eased with a sine in-out curve; the spin turns once per
// 1400 ms. With `ambientEnabled` off nothing animates: breathing stays at 0.5 and the busy
// arc at 0.35 of a turn. The breathing is slow, so it moves in steps of `breathingFrameMs`
// rather than at the display's rate; nothing animates while `paused` (the orb hidden, the
// screen locked).
class OrbController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double diameter READ diameter WRITE setDiameter NOTIFY inputsChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY inputsChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY inputsChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY inputsChanged)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY inputsChanged)
    Q_PROPERTY(bool ambientEnabled READ ambientEnabled WRITE setAmbientEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY inputsChanged)

    Q_PROPERTY(double breath READ breath NOTIFY valuesChanged)
    Q_PROPERTY(double spin READ spin NOTIFY valuesChanged)
    Q_PROPERTY(bool breathing READ breathing NOTIFY valuesChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY valuesChanged)

    // What the drawing reads.
    Q_PROPERTY(double scale READ scale NOTIFY valuesChanged)
    Q_PROPERTY(double ringWidth READ ringWidth NOTIFY valuesChanged)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY valuesChanged)
    Q_PROPERTY(QString iconName READ iconName NOTIFY valuesChanged)
    Q_PROPERTY(double glowOpacity READ glowOpacity NOTIFY valuesChanged)
    Q_PROPERTY(double glowBlur READ glowBlur NOTIFY valuesChanged)
    Q_PROPERTY(bool haloVisible READ haloVisible NOTIFY valuesChanged)
    Q_PROPERTY(double haloRadius1 READ haloRadius1 NOTIFY valuesChanged)
    Q_PROPERTY(double haloRadius2 READ haloRadius2 NOTIFY valuesChanged)
    Q_PROPERTY(bool arcVisible READ arcVisible NOTIFY valuesChanged)
    Q_PROPERTY(double arcStartDegrees READ arcStartDegrees NOTIFY valuesChanged)
    Q_PROPERTY(bool pulseVisible READ pulseVisible NOTIFY valuesChanged)
    Q_PROPERTY(double pulseRadius READ pulseRadius NOTIFY valuesChanged)
    Q_PROPERTY(double pulseOpacity READ pulseOpacity NOTIFY valuesChanged)
    // "error", "tertiary" or "primary": the theme colour of the ring, glow and arc.
    Q_PROPERTY(QString accentRole READ accentRole NOTIFY valuesChanged)

public:
    static constexpr int breathingHalfCycleMs = 3200;
    static constexpr int spinTurnMs = 1400;
    // 20 steps a second: at a 6.4 s cycle a step moves the outline by a fraction of a pixel.
    static constexpr int breathingFrameMs = 50;
    static constexpr double heldBreath = 0.55;
    static constexpr double stillBreath = 0.5;
    static constexpr double stillSpin = 0.35;
    static constexpr double arcSweepDegrees = 126.0;

    explicit OrbController(QObject *parent = nullptr);
    ~OrbController() override;

    void classBegin() override { }
    void componentComplete() override;

    double diameter() const { return m_diameter; }
    void setDiameter(double diameter);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool pressed() const { return m_pressed; }
    void setPressed(bool pressed);
    bool ambientEnabled() const { return m_ambient; }
    void setAmbientEnabled(bool enabled);
    bool paused() const { return m_paused; }
    void setPaused(bool paused);

    // The breathing value at a point t in [0, 1] of one forwards-and-back cycle.
    static double breathAt(double t);
    double breath() const;
    double spin() const;
    bool breathing() const { return m_breathing.isActive(); }
    bool spinning() const { return m_spin.state() == QAbstractAnimation::Running; }

    double scale() const;
    double ringWidth() const;
    double iconSize() const;
    QString iconName() const { return m_recording ? QStringLiteral("mic") : QStringLiteral("sparkle"); }
    double glowOpacity() const;
    double glowBlur() const;
    bool haloVisible() const { return !m_expanded && !m_recording; }
    double haloRadius1() const;
    double haloRadius2() const;
    bool arcVisible() const { return m_busy && !m_recording; }
    double arcStartDegrees() const { return spin() * 360.0; }
    bool pulseVisible() const { return m_recording; }
    double pulseRadius() const;
    double pulseOpacity() const;
    QString accentRole() const;

    // Starts or stops the animations for the current inputs.
    void sync();

signals:
    void inputsChanged();
    void valuesChanged();

private:
    void _setInput(bool &field, bool value);

    double m_diameter = 56;
    bool m_expanded = false;
    bool m_recording = false;
    bool m_busy = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_ambient = true;
    bool m_paused = false;
    bool m_shown = false;
    double m_heldBreath = stillBreath;
    QTimer m_breathing;
    QElapsedTimer m_breathClock;
    QVariantAnimation m_spin;
};

} // namespace quillory
