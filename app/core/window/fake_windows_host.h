#pragma once

#include "core/window/windows_host.h"

namespace quillory {

// An inert host for running the shell without the host program: every operation succeeds
// at once with neutral answers, and the streams never emit.
class FakeWindowsHost : public WindowsHost {
public:
    static constexpr QPointF cursorPosition{200, 200};

    QCoro::Task<> setClickableRegions(QList<ClickableRegion> regions) override;
    QCoro::Task<bool> registerHotkey(HotkeyRequest request) override;
    QCoro::Task<> unregisterHotkey() override;
    QCoro::Task<> moveNoActivate(QPointF position, QSizeF size, double scale) override;
    QCoro::Task<> showNoActivate() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> restoreNoActivate() override;
    QCoro::Task<> focusForTextInput() override;
    QCoro::Task<QList<WorkArea>> getWorkAreas(double scale) override;
    QCoro::Task<QPointF> getCursorPosition(double scale) override;

    Stream<> hotkeys() const override { return m_hotkeys.stream(); }
    Stream<QString> trayActions() const override { return m_trayActions.stream(); }
    Stream<> displayChanges() const override { return m_displayChanges.stream(); }

    QCoro::Task<> dispose() override;

protected:
    StreamController<QString> m_trayActions;
    StreamController<> m_hotkeys;
    StreamController<> m_displayChanges;
};

} // namespace quillory
