/*
 * Runs a press, its moves and a release or cancel through one small state machine and reports the
 * outcome as signals. The stored down position is the guard: moves count only while it is set, and
 * both endings go through _finish, which clears it. Hover stays outside that cycle.
 */
#include "features/floating_ui/screens/drag_gesture.h"

#include <QLineF>

namespace quillory {

DragGesture::DragGesture(QObject *parent) : QObject(parent)
{
}

void DragGesture::setThreshold(double threshold)
{
    if (threshold == m_threshold)
        return;
    m_threshold = threshold;
    emit thresholdChanged();
}

void DragGesture::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    emit stateChanged();
}

void DragGesture::press(double x, double y)
{
    m_down = QPointF(x, y);
    m_dragging = false;
    m_pressed = true;
    emit stateChanged();
}

void DragGesture::move(double x, double y)
{
    if (!m_down)
        return;
    if (!m_dragging) {
        // Strictly less, so reaching the threshold exactly starts the drag: at 8, an offset of (3,
        // 4) measures 5 and still waits.
        if (QLineF(*m_down, QPointF(x, y)).length() < m_threshold)
            return;
        m_dragging = true;
        emit stateChanged();
        emit dragStarted();
        // The move that crossed the threshold is the drag's first move.
    }
    emit dragUpdated();
}

void DragGesture::release()
{
    _finish(true);
}

void DragGesture::cancel()
{
    _finish(false);
}

void DragGesture::_finish(bool allowTap)
{
    // Read before the reset, so handlers of the signals below find the gesture already idle.
    const bool wasDown = m_down.has_value();
    const bool dragged = m_dragging;
    m_down.reset();
    m_dragging = false;
    m_pressed = false;
    emit stateChanged();
    if (dragged)
        emit dragEnded();
    else if (allowTap && wasDown)
        emit tapped();
}

} // namespace quillory
