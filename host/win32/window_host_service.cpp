#include "window_host_service.h"

#include "host_entry.h"

#include "common/click_shape.h"
#include "common/hotkey.h"

#include "quillory/channels/args.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <string>

namespace quillory::host::win32 {

using channels::List;
using channels::Map;
using channels::Value;
namespace args = channels::args;

namespace {

constexpr int kAppIconResource = 101;
constexpr wchar_t kTrayTooltip[] = L"Quillory";

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative coordinate.
int clampToInt(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A region of YX-banded rectangles moved by (dx, dy); null when the system refuses it.
HRGN regionFromRects(const std::vector<Rect> &rects, std::int64_t dx, std::int64_t dy)
{
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto *data = reinterpret_cast<RGNDATA *>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bounds{std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::min(),
                std::numeric_limits<LONG>::min()};
    auto *out = reinterpret_cast<RECT *>(data->Buffer);
    for (const Rect &rect : rects) {
        *out = RECT{clampToInt(rect.left + dx), clampToInt(rect.top + dy), clampToInt(rect.right + dx),
                    clampToInt(rect.bottom + dy)};
        bounds.left = std::min(bounds.left, out->left);
        bounds.top = std::min(bounds.top, out->top);
        bounds.right = std::max(bounds.right, out->right);
        bounds.bottom = std::max(bounds.bottom, out->bottom);
        ++out;
    }
    data->rdh.rcBound = bounds;
    return ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data);
}

// Reads the current extended style first so that unrelated bits survive. A bit named in both `add`
// and `remove` ends up set, because the add is applied last.
void setExStyle(HWND window, LONG_PTR add, LONG_PTR remove)
{
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    SetWindowLongPtrW(window, GWL_EXSTYLE, (style & ~remove) | add);
}

} // namespace

WindowHostService::WindowHostService(HWND window, channels::BinaryMessenger &messenger)
    : m_window(window), m_channel(messenger, kChannelName)
{
    // Installed before the window check, so calls that need no window, such as getWorkAreas, are
    // answered even when the handle is null.
    m_channel.setMethodCallHandler(
        [this](const channels::MethodCall &call, channels::MethodResult result) { _handle(call, std::move(result)); });
    if (!m_window)
        return;
    _applyWindowStyles();
    _addTrayIcon();
}

// Needs m_window to be still alive: both the hotkey and the tray icon are registered against that
// handle.
WindowHostService::~WindowHostService()
{
    _unregisterHotkey();
    if (m_trayIconAdded) {
        // The icon is found again by the pair of window handle and id, so both must equal those
        // used in _addTrayIcon.
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = m_window;
        data.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &data);
        m_trayIconAdded = false;
    }
    // The handler captures `this`, so it is taken off before the object goes.
    m_channel.setMethodCallHandler({});
}

// Swaps the normal frame for a popup without caption or borders. WS_EX_TOOLWINDOW together with
// the removal of WS_EX_APPWINDOW keeps the window off the taskbar.
void WindowHostService::_applyWindowStyles()
{
    LONG_PTR style = GetWindowLongPtrW(m_window, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    style |= WS_POPUP;
    SetWindowLongPtrW(m_window, GWL_STYLE, style);
    setExStyle(m_window, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_EX_APPWINDOW | WS_EX_LAYERED);

    // Margins of -1 extend the DWM frame over the whole client area instead of a border of fixed
    // width.
    const MARGINS margins{-1, -1, -1, -1};
    DwmExtendFrameIntoClientArea(m_window, &margins);

    // SWP_FRAMECHANGED makes the system recompute the frame; without it the style bits written
    // above would not fully take effect. HWND_TOPMOST does the actual move into the topmost band,
    // and the window becomes visible here without being activated.
    SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

void WindowHostService::_addTrayIcon()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    // Icons from LoadIconW are shared resources, so neither this one nor the fallback is destroyed
    // later.
    data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource));
    if (!data.hIcon)
        data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // The structure starts zeroed and the copy stops one character short of the buffer, so the
    // text stays terminated whatever its length.
    wcsncpy(data.szTip, kTrayTooltip, std::size(data.szTip) - 1);
    m_trayIconAdded = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (m_trayIconAdded) {
        // Version 4 changes how the callback is packed: the event is in the low word of lParam,
        // which is where MessageHook reads it. The version can only be set once the icon exists.
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
}

// Each path answers `result` exactly once; a new branch must do the same. Success mostly means
// that the call was accepted, since the window operations return quietly without a window.
void WindowHostService::_handle(const channels::MethodCall &call, channels::MethodResult result)
{
    const std::string &method = call.method;
    const Value &argument = call.arguments;
    if (method == "setClickableRegions") {
        m_regions = clickableRegionsFromArgument(argument);
        _applyShape();
        result.success();
    } else if (method == "registerHotkey") {
        // A refused hotkey is a successful reply carrying false, not a channel error.
        result.success(_registerHotkey(argument));
    } else if (method == "unregisterHotkey") {
        _unregisterHotkey();
        result.success();
    } else if (method == "showNoActivate") {
        ShowNoActivate();
        result.success();
    } else if (method == "hide") {
        if (m_window)
            ShowWindow(m_window, SW_HIDE);
        result.success();
    } else if (method == "moveNoActivate") {
        // The coordinates are looked up by key, so anything but a map is rejected before
        // _moveNoActivate reads it.
        if (!argument.isMap()) {
            result.error("bad_args", std::string("moveNoActivate expects a map"));
            return;
        }
        _moveNoActivate(argument);
        result.success();
    } else if (method == "setAcceptsActivation") {
        _setAcceptsActivation(args::isTrue(argument));
        result.success();
    } else if (method == "focusForTextInput") {
        _focusForTextInput();
        result.success();
    } else if (method == "restoreNoActivate") {
        _setAcceptsActivation(false);
        result.success();
    } else if (method == "getWorkAreas") {
        result.success(_workAreas());
    } else if (method == "getCursorPosition") {
        result.success(_cursorPosition());
    } else {
        result.notImplemented();
    }
}

void WindowHostService::ShowNoActivate()
{
    if (!m_window)
        return;
    // Showing also ends any earlier text-input mode, so the window does not take the focus when it
    // reappears.
    _setAcceptsActivation(false);
    ShowWindow(m_window, SW_SHOWNOACTIVATE);
    SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void WindowHostService::_setAcceptsActivation(bool accepts)
{
    // The flag is stored even without a window. It decides the WM_MOUSEACTIVATE answer while the
    // extended style steers the system's own activation, so the two must change together.
    m_acceptsActivation = accepts;
    if (!m_window)
        return;
    if (accepts)
        setExStyle(m_window, 0, WS_EX_NOACTIVATE);
    else
        setExStyle(m_window, WS_EX_NOACTIVATE, 0);
}

void WindowHostService::_focusForTextInput()
{
    m_acceptsActivation = true;
    if (!m_window)
        return;
    // The no-activate style comes off before the foreground request. The window stays activatable
    // until restoreNoActivate, setAcceptsActivation with a false argument, or ShowNoActivate puts
    // the style back.
    setExStyle(m_window, 0, WS_EX_NOACTIVATE);
    SetForegroundWindow(m_window);
}

// GetDpiForWindow gives 0 for an invalid window; 96, the unscaled DPI, then stands in.
int WindowHostService::_dpi() const
{
    const UINT dpi = m_window ? GetDpiForWindow(m_window) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : 96;
}

void WindowHostService::_applyShape()
{
    if (!m_window)
        return;
    const ClickShape plan = planClickShape(m_regions, _dpi());
    if (plan.kind == ClickShape::Kind::unchanged)
        return;
    if (!Composited()) {
        _applyOutline();
        return;
    }
    m_outline.clear();
    switch (plan.kind) {
    case ClickShape::Kind::unchanged:
        return;
    case ClickShape::Kind::wholeWindow:
    case ClickShape::Kind::rectangles:
        _removeShape();
        return;
    case ClickShape::Kind::ellipse:
        break;
    }

    HWND child = GetWindow(m_window, GW_CHILD);
    if (m_shaped && child == m_shapedChild && plan.ellipseBox == m_ellipse)
        return;

    // The window region is in window coordinates: move the client-area ellipse by the offset
    // of the client origin inside the window rectangle.
    POINT clientOrigin{0, 0};
    ClientToScreen(m_window, &clientOrigin);
    RECT windowRect{};
    GetWindowRect(m_window, &windowRect);
    const Rect box = plan.ellipseBox.translated(clientOrigin.x - windowRect.left, clientOrigin.y - windowRect.top);
    HRGN region =
        CreateEllipticRgn(clampToInt(box.left), clampToInt(box.top), clampToInt(box.right), clampToInt(box.bottom));
    if (!region)
        return;
    SetWindowRgn(m_window, region, TRUE); // the system owns the region from here

    if (child) {
        POINT childOrigin{0, 0};
        MapWindowPoints(child, m_window, &childOrigin, 1);
        const Rect childBox = plan.ellipseBox.translated(-childOrigin.x, -childOrigin.y);
        if (HRGN childRegion = CreateEllipticRgn(clampToInt(childBox.left), clampToInt(childBox.top),
                                                 clampToInt(childBox.right), clampToInt(childBox.bottom)))
            SetWindowRgn(child, childRegion, TRUE);
    }
    m_shaped = true;
    m_shapedChild = child;
    m_ellipse = plan.ellipseBox;
}

void WindowHostService::_removeShape()
{
    if (!m_shaped)
        return;
    SetWindowRgn(m_window, nullptr, TRUE);
    if (m_shapedChild && IsWindow(m_shapedChild))
        SetWindowRgn(m_shapedChild, nullptr, TRUE);
    m_shaped = false;
    m_shapedChild = nullptr;
    m_ellipse = {};
    m_outline.clear();
}

bool WindowHostService::Composited() const
{
    if (m_compositedOverride)
        return *m_compositedOverride;
    return DesktopComposes();
}

void WindowHostService::SetComposited(std::optional<bool> composited)
{
    m_compositedOverride = composited;
    _removeShape();
    _applyShape();
}

// Without composition the window shows only the orb's body and the panel with its rounded
// corners (as the X11 host does without a compositing manager); the region also takes the
// clicks there, so the orb's click margin goes to the window below.
void WindowHostService::_applyOutline()
{
    const auto cornerRadius = static_cast<std::int64_t>(std::lround(kPanelCornerRadius * _dpi() / 96.0));
    const std::vector<Rect> outline = windowOutline(m_regions, cornerRadius);
    if (outline.empty()) {
        _removeShape();
        return;
    }
    HWND child = GetWindow(m_window, GW_CHILD);
    if (m_shaped && child == m_shapedChild && outline == m_outline)
        return;
    POINT clientOrigin{0, 0};
    ClientToScreen(m_window, &clientOrigin);
    RECT windowRect{};
    GetWindowRect(m_window, &windowRect);
    HRGN region = regionFromRects(outline, clientOrigin.x - windowRect.left, clientOrigin.y - windowRect.top);
    if (!region)
        return;
    SetWindowRgn(m_window, region, TRUE); // the system owns the region from here
    if (child) {
        POINT childOrigin{0, 0};
        MapWindowPoints(child, m_window, &childOrigin, 1);
        if (HRGN childRegion = regionFromRects(outline, -childOrigin.x, -childOrigin.y))
            SetWindowRgn(child, childRegion, TRUE);
    }
    m_shaped = true;
    m_shapedChild = child;
    m_ellipse = {};
    m_outline = outline;
}

LRESULT WindowHostService::HitTest(LPARAM lparam) const
{
    // No regions means no restriction: the whole window takes clicks.
    if (m_regions.empty())
        return HTCLIENT;
    // The GET_X/Y macros keep the sign. On a monitor left of the primary one, x may be -100, which
    // LOWORD alone would read as 65436.
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (m_window)
        ScreenToClient(m_window, &point);
    for (const Rect &region : m_regions) {
        if (region.contains(point.x, point.y))
            return HTCLIENT;
    }
    return HTTRANSPARENT;
}

bool WindowHostService::_registerHotkey(const Value &argument)
{
    // The old hotkey goes first, since the same id is reused. A malformed request or a refusal
    // therefore leaves no hotkey at all rather than the previous one.
    _unregisterHotkey();
    const auto request = hotkeyRequestFromArgument(argument);
    if (!request || !m_window)
        return false;
    // MOD_NOREPEAT keeps a held key from producing a stream of WM_HOTKEY messages.
    UINT modifiers = MOD_NOREPEAT;
    if (request->control)
        modifiers |= MOD_CONTROL;
    if (request->alt)
        modifiers |= MOD_ALT;
    if (request->shift)
        modifiers |= MOD_SHIFT;
    if (request->win)
        modifiers |= MOD_WIN;
    m_hotkeyRegistered = RegisterHotKey(m_window, kHotkeyId, modifiers, static_cast<UINT>(request->vk)) != FALSE;
    if (!m_hotkeyRegistered) {
        // The reply can only say yes or no: the reason goes to the debugger and the console.
        const DWORD error = GetLastError();
        const std::string reason = error == ERROR_HOTKEY_ALREADY_REGISTERED
            ? "another program already uses it"
            : "the system refused it (error " + std::to_string(error) + ")";
        const std::string message = "quillory: hotkey " + request->text() + " not registered: " + reason + "\n";
        OutputDebugStringA(message.c_str());
        std::fputs(message.c_str(), stderr);
    }
    return m_hotkeyRegistered;
}

void WindowHostService::_unregisterHotkey()
{
    if (m_hotkeyRegistered && m_window)
        UnregisterHotKey(m_window, kHotkeyId);
    m_hotkeyRegistered = false;
}

// Moves and resizes in screen coordinates, after clampMoveRect has fitted the request to the
// bounding box of all monitors.
void WindowHostService::_moveNoActivate(const Value &argument)
{
    if (!m_window)
        return;
    const Rect requested = Rect::fromXywh(args::intAt(argument, "x"), args::intAt(argument, "y"),
                                          args::intAt(argument, "width"), args::intAt(argument, "height"));
    // The origin may be negative when a monitor lies left of or above the primary one.
    const Rect virtualScreen =
        Rect::fromXywh(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    const Rect target = clampMoveRect(requested, virtualScreen);

    RECT current{};
    // An unchanged rectangle ends here, which spares a repaint and leaves the change counter
    // alone.
    if (GetWindowRect(m_window, &current) && Rect{current.left, current.top, current.right, current.bottom} == target)
        return;
    ++m_geometryChanges;
    SetWindowPos(m_window, HWND_TOPMOST, clampToInt(target.left), clampToInt(target.top), clampToInt(target.width()),
                 clampToInt(target.height()), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(m_window, nullptr, FALSE);
    if (HWND child = GetWindow(m_window, GW_CHILD))
        InvalidateRect(child, nullptr, FALSE);
}

Value WindowHostService::_workAreas() const
{
    List areas;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            // The lambda captures nothing so that it can serve as a C callback; the list travels
            // through LPARAM. The enumeration is synchronous, so the pointer to the local list
            // stays valid.
            auto &out = *reinterpret_cast<List *>(data);
            MONITORINFO info{};
            info.cbSize = sizeof info;
            // TRUE continues the enumeration, so a monitor that cannot be queried is left out
            // without losing the others.
            if (!GetMonitorInfoW(monitor, &info))
                return TRUE;
            UINT dpiX = 96, dpiY = 96;
            if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
                dpiX = 96;
            const RECT &work = info.rcWork;
            out.push_back(Map{
                {"left", Value(static_cast<std::int32_t>(work.left))},
                {"top", Value(static_cast<std::int32_t>(work.top))},
                {"width", Value(static_cast<std::int32_t>(work.right - work.left))},
                {"height", Value(static_cast<std::int32_t>(work.bottom - work.top))},
                {"scale", Value(dpiX / 96.0)},
                {"primary", Value((info.dwFlags & MONITORINFOF_PRIMARY) != 0)},
            });
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
}

Value WindowHostService::_cursorPosition() const
{
    POINT point{0, 0};
    GetCursorPos(&point);
    return Map{{"x", Value(static_cast<std::int32_t>(point.x))}, {"y", Value(static_cast<std::int32_t>(point.y))}};
}

bool WindowHostService::MessageHook(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        return !m_acceptsActivation;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
        SendEvent("onDisplaysChanged");
        return false;
    case WM_DWMCOMPOSITIONCHANGED:
        // Composition switched on or off: cut the window again the other way.
        _removeShape();
        _applyShape();
        return false;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kShowCommand:
            SendEvent("onTrayAction", "show");
            return true;
        case kHideCommand:
            SendEvent("onTrayAction", "hide");
            return true;
        case kSettingsCommand:
            SendEvent("onTrayAction", "settings");
            return true;
        case kExitCommand:
            SendEvent("onTrayAction", "exit");
            return true;
        default:
            return false;
        }
    case WM_HOTKEY:
        if (static_cast<int>(wparam) != kHotkeyId)
            return false;
        SendEvent("onHotkey");
        return true;
    case kTrayMessage:
        switch (LOWORD(lparam)) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
            _showTrayMenu();
            return true;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            SendEvent("onTrayAction", "show");
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// Runs a modal menu at the cursor and returns when it closes. The choice arrives afterwards as
// WM_COMMAND in MessageHook, so the menu can be destroyed at once.
void WindowHostService::_showTrayMenu()
{
    if (!m_window)
        return;
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, kShowCommand, L"Show");
    AppendMenuW(menu, MF_STRING, kHideCommand, L"Hide");
    AppendMenuW(menu, MF_STRING, kSettingsCommand, L"Settings");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kExitCommand, L"Exit");
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(m_window);
    TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_window, nullptr);
    DestroyMenu(menu);
    // The empty message forces a switch back to this window's queue after the menu, the customary
    // companion of the foreground call above; without it the next menu may close as soon as it
    // opens.
    PostMessageW(m_window, WM_NULL, 0, 0);
}

void WindowHostService::SendEvent(const std::string &method, const Value &argument)
{
    m_channel.invokeMethod(method, argument);
}

} // namespace quillory::host::win32
