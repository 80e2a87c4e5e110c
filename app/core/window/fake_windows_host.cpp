/*
 * Every window operation here is a coroutine that finishes without suspending, so code awaiting
 * the host runs straight on. The file also defines defaultWorkAreas, which the channel-backed host
 * falls back on when its reply is null or an empty list.
 */
#include "core/window/fake_windows_host.h"

namespace quillory {

QList<WorkArea> defaultWorkAreas()
{
    return {WorkArea{QRectF(QPointF(0, 0), QPointF(1920, 1080)), 1.0, true}};
}

QCoro::Task<> FakeWindowsHost::setClickableRegions(QList<ClickableRegion>)
{
    co_return;
}
QCoro::Task<bool> FakeWindowsHost::registerHotkey(HotkeyRequest)
{
    co_return true;
}
QCoro::Task<> FakeWindowsHost::unregisterHotkey()
{
    co_return;
}
QCoro::Task<> FakeWindowsHost::moveNoActivate(QPointF, QSizeF, double)
{
    co_return;
}
QCoro::Task<> FakeWindowsHost::showNoActivate()
{
    co_return;
}
QCoro::Task<> FakeWindowsHost::hide()
{
    co_return;
}
QCoro::Task<> FakeWindowsHost::restoreNoActivate()
{
    co_return;
}
QCoro::Task<> FakeWindowsHost::focusForTextInput()
{
    co_return;
}
QCoro::Task<QList<WorkArea>> FakeWindowsHost::getWorkAreas(double)
{
    // The scale is ignored because the default area is already logical: at scale 2 it is still
    // 1920 by 1080.
    co_return defaultWorkAreas();
}
QCoro::Task<QPointF> FakeWindowsHost::getCursorPosition(double)
{
    co_return cursorPosition;
}

QCoro::Task<> FakeWindowsHost::dispose()
{
    m_trayActions.close();
    m_hotkeys.close();
    m_displayChanges.close();
    co_return;
}

} // namespace quillory
