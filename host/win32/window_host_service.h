#pragma once

#include "common/geometry.h"

#include "quillory/channels/method_channel.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quillory::host::win32 {

// Turns the host's main window into the floating assistant and serves the
// "quillory/windows_host" channel: styles and frame, click-through shape and hit test, the
// global hotkey, the tray icon and its menu, moves without activation, work areas and the
// cursor. Sends "onHotkey", "onTrayAction" and "onDisplaysChanged" to the application module.
class WindowHostService {
public:
    static constexpr const char *kChannelName = "quillory/windows_host";
    static constexpr UINT kTrayMessage = WM_APP + 0x14;
    static constexpr UINT kTrayIconId = 1;
    static constexpr int kHotkeyId = 0x5149; // "QI"
    static constexpr UINT kShowCommand = 40001;
    static constexpr UINT kHideCommand = 40002;
    static constexpr UINT kSettingsCommand = 40003;
    static constexpr UINT kExitCommand = 40004;

    WindowHostService(HWND window, channels::BinaryMessenger &messenger);
    ~WindowHostService();
    WindowHostService(const WindowHostService &) = delete;
    WindowHostService &operator=(const WindowHostService &) = delete;

    // The WM_NCHITTEST answer for a screen point packed in lParam.
    LRESULT HitTest(LPARAM lparam) const;
    // Offered every message of the main window first; true when it is handled here.
    bool MessageHook(UINT message, WPARAM wparam, LPARAM lparam);
    // Invokes a method on the application side without waiting for its reply.
    void SendEvent(const std::string &method, const channels::Value &argument = {});
    void ShowNoActivate();

    bool AcceptsActivation() const { return m_acceptsActivation; }
    bool HotkeyRegistered() const { return m_hotkeyRegistered; }
    bool TrayIconAdded() const { return m_trayIconAdded; }
    bool Shaped() const { return m_shaped; }
    // Whether the desktop composes windows (DWM composition; never under Wine). Without it
    // transparent pixels show black, so the window is cut to the orb and the open panel.
    bool Composited() const;
    // Test seam: decides composition instead of asking the system (nullopt: ask again).
    void SetComposited(std::optional<bool> composited);
    // How often a move request really reached the system (diagnostics and tests).
    int GeometryChangeCount() const { return m_geometryChanges; }

private:
    void _handle(const channels::MethodCall &call, channels::MethodResult result);
    void _applyWindowStyles();
    void _addTrayIcon();
    void _setAcceptsActivation(bool accepts);
    void _applyShape();
    void _removeShape();
    void _applyOutline();
    bool _registerHotkey(const channels::Value &argument);
    void _unregisterHotkey();
    void _moveNoActivate(const channels::Value &argument);
    void _focusForTextInput();
    void _showTrayMenu();
    channels::Value _workAreas() const;
    channels::Value _cursorPosition() const;
    int _dpi() const;

    HWND m_window = nullptr;
    channels::MethodChannel m_channel;
    std::vector<Rect> m_regions;
    bool m_acceptsActivation = false;
    bool m_shaped = false;
    HWND m_shapedChild = nullptr;
    Rect m_ellipse;
    std::vector<Rect> m_outline; // the applied cut without composition, client coordinates
    std::optional<bool> m_compositedOverride;
    bool m_hotkeyRegistered = false;
    bool m_trayIconAdded = false;
    int m_geometryChanges = 0;
};

} // namespace quillory::host::win32
