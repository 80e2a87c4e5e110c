#pragma once

#include "common/geometry.h"

#include "quillory/channels/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScreen;
class QWindow;

namespace quillory::host {

namespace x11 {
class X11Desktop;
}

// Turns the host's main window into the floating assistant and serves the
// "quillory/windows_host" channel: click-through shape, global hotkey, tray icon, placement
// without activation, work areas and the cursor. Sends "onHotkey", "onTrayAction" and
// "onDisplaysChanged" to the application module.
class WindowHostService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kChannelName = "quillory/windows_host";

    WindowHostService(QWindow *window, channels::BinaryMessenger &messenger, QObject *parent = nullptr);
    ~WindowHostService() override;

    // Shows the window without activating it and makes it non-activating again.
    void showNoActivate();

    // How the desktop reaches the hotkey besides the key grab ("getDesktopShortcut"): a map
    // with "session" ("x11", "wayland"), "via" ("key_grab", "portal", "desktop_shortcut",
    // "pending"), "trigger" (the portal's key) and "command" (the command to bind).
    void setDesktopShortcutSource(std::function<channels::Value()> source) { m_desktopShortcut = std::move(source); }

    // Invokes a method on the application side without waiting for its reply.
    void sendEvent(const std::string &method, const channels::Value &argument = {});

    // The tray's left click or double click means "show"; other activations open the menu.
    void handleTrayActivation(QSystemTrayIcon::ActivationReason reason);

    // Inspection for diagnostics and tests.
    int geometryChangeCount() const { return m_geometryChanges; }
    bool hotkeyRegistered() const;
    bool acceptsActivation() const { return m_acceptsActivation; }
    bool hasTrayIcon() const { return m_trayIcon != nullptr; }
    QMenu *trayMenu() const { return m_trayMenu.get(); }
    // "Quillory", followed by why the shortcut does not work when the desktop refused it.
    QString trayToolTip() const { return m_trayToolTip; }

private:
    void _handle(const channels::MethodCall &call, channels::MethodResult result);
    void _setAcceptsActivation(bool accepts);
    void _showIfHidden();
    void _applyShape();
    bool _registerHotkey(const channels::Value &argument);
    void _unregisterHotkey();
    // Tells the tray's tooltip why the shortcut does not work; no reason clears it.
    void _showHotkeyProblem(const std::string &combination, const char *reason);
    void _moveNoActivate(const channels::Value &argument);
    void _focusForTextInput();
    // Stops taking the keyboard and hands it back to the window that had it before
    // _focusForTextInput, if the floating window still holds it.
    void _releaseKeyboard();
    channels::Value _workAreas();
    channels::Value _cursorPosition();
    void _setUpTray();
    void _watchDisplays();
    void _watchScreen(QScreen *screen);
    void _displaysChanged();
    int _dpi();

    QPointer<QWindow> m_window;
    std::unique_ptr<x11::X11Desktop> m_x11;
    channels::MethodChannel m_channel;
    std::vector<Rect> m_regions;
    bool m_acceptsActivation = false;
    // The window that had the keyboard when the floating window took it for typing.
    std::uint32_t m_returnFocusTo = 0;
    std::optional<Rect> m_appliedEllipse;
    int m_geometryChanges = 0;
    double m_lastDpi = 96.0;
    QTimer m_displaysTimer;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QString m_trayToolTip = QStringLiteral("Quillory");
    std::function<channels::Value()> m_desktopShortcut;
};

} // namespace quillory::host
