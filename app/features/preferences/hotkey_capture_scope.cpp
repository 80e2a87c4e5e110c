#include "features/preferences/hotkey_capture_scope.h"

#include <QKeyEvent>

namespace quillory {

// Not a focus scope: taking the focus must take it away from a field inside the view, so
// that the field does not see the shortcut first.
HotkeyCaptureScope::HotkeyCaptureScope(QQuickItem *parent) : QQuickItem(parent)
{
}

void HotkeyCaptureScope::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (m_active)
        forceActiveFocus(Qt::OtherFocusReason);
    emit activeChanged();
}

bool HotkeyCaptureScope::handleKeyEvent(QKeyEvent *event)
{
    if (!m_active || !event)
        return false;
    if (HotkeyBinding::cancelsCapture(*event)) {
        event->accept();
        if (m_onCancel)
            m_onCancel();
        return true;
    }
    const auto binding = HotkeyBinding::fromKeyEvent(*event);
    if (!binding)
        return false;
    event->accept();
    if (m_onBinding)
        m_onBinding(*binding);
    emit bindingCaptured(binding->display());
    return true;
}

void HotkeyCaptureScope::keyPressEvent(QKeyEvent *event)
{
    if (!handleKeyEvent(event))
        event->ignore();
}

bool HotkeyCaptureScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && handleKeyEvent(static_cast<QKeyEvent *>(event)))
        return true;
    return QQuickItem::eventFilter(watched, event);
}

} // namespace quillory
