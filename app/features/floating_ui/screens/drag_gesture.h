#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillory {

// Turns pointer events into a tap or a drag: a move of `threshold` logical pixels or more
// (straight-line distance from the down position) starts a drag, every later move updates it,
// and release ends it; a release without a drag is a tap. The orb uses 8 pixels and taps, the
// panel's drag handle 6 pixels and ignores taps.
class DragGesture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY stateChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY stateChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY stateChanged)

public:
    explicit DragGesture(QObject *parent = nullptr);

    double threshold() const { return m_threshold; }
    void setThreshold(double threshold);
    bool pressed() const { return m_pressed; }
    bool dragging() const { return m_dragging; }
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);

    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void move(double x, double y);
    Q_INVOKABLE void release();
    // As release, but never a tap.
    Q_INVOKABLE void cancel();

signals:
    void thresholdChanged();
    void stateChanged();
    void tapped();
    void dragStarted();
    void dragUpdated();
    void dragEnded();

private:
    void _finish(bool allowTap);

    double m_threshold = 8;
    std::optional<QPointF> m_down;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_hovered = false;
};

} // namespace quillory
