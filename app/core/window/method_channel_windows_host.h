/*
 * Declares a window host that passes operations to the host program as channel calls and publishes
 * the program's own messages as streams. Callers await the operations and subscribe to the streams
 * separately; both share one channel object. dispose() detaches the incoming handler and closes
 * the streams, and the destructor detaches it if dispose() never ran.
 */
#pragma once

#include "core/window/windows_host.h"

#include "quillory/channels/method_channel.h"

namespace quillory {

// The window host of the host program, spoken over the "quillory/windows_host" channel.
// Geometry goes out multiplied by the caller's scale and comes back divided by it.
class MethodChannelWindowsHost : public WindowsHost {
public:
    static constexpr const char *channelName = "quillory/windows_host";

    explicit MethodChannelWindowsHost(channels::BinaryMessenger &messenger);
    ~MethodChannelWindowsHost() override;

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
    QCoro::Task<DesktopShortcut> desktopShortcut() override;

    Stream<> hotkeys() const override { return m_hotkeys.stream(); }
    Stream<QString> trayActions() const override { return m_trayActions.stream(); }
    Stream<> displayChanges() const override { return m_displayChanges.stream(); }

    QCoro::Task<> dispose() override;

private:
    // Sorts an incoming message into one of the three controllers by its method name, then
    // completes the result.
    void _onMethod(const channels::MethodCall &call, channels::MethodResult result);
    // The single route for outgoing calls; the public operations build their arguments, await this
    // and interpret the value it returns.
    QCoro::Task<channels::Value> call(std::string method, channels::Value arguments = {});

    channels::MethodChannel m_channel;
    StreamController<QString> m_trayActions;
    StreamController<> m_hotkeys;
    StreamController<> m_displayChanges;
    // Set by the first dispose(), so that the channel's handler is cleared once only.
    bool m_disposed = false;
};

} // namespace quillory
