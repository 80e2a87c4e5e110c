#include "win32_window.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace quillory::host::win32 {

namespace {

constexpr wchar_t kWindowClassName[] = L"QUILLORY_HOST_WINDOW";
constexpr int kAppIconResource = 101;
// Not in every SDK's dwmapi.h under this name (Windows 10 20H1 and later).
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

int g_liveWindows = 0;
bool g_classRegistered = false;

UINT dpiForMonitorAt(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96, dpiY = 96;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return 96;
    return dpiX;
}

void enableNonClientDpiScaling(HWND window)
{
    // Windows 10 1607 and later only: looked up at run time.
    using Fn = BOOL(WINAPI *)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return;
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (fn)
        fn(window);
}

} // namespace

Win32Window::Win32Window()
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    --g_liveWindows;
    Destroy();
}

bool Win32Window::ClassRegistered()
{
    return g_classRegistered;
}

int Win32Window::LiveWindowCount()
{
    return g_liveWindows;
}

bool Win32Window::Open(const std::wstring &title, Point origin, Size size)
{
    Destroy();

    if (!g_classRegistered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &Win32Window::_windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconResource));
        wc.hbrBackground = nullptr;
        wc.lpszClassName = kWindowClassName;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        g_classRegistered = true;
    }

    const double scale = dpiForMonitorAt(POINT{origin.x, origin.y}) / 96.0;
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kWindowClassName, title.c_str(),
                                  WS_POPUP, static_cast<int>(origin.x * scale), static_cast<int>(origin.y * scale),
                                  static_cast<int>(size.width * scale), static_cast<int>(size.height * scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplyTheme();
    return AfterCreate();
}

void Win32Window::Destroy()
{
    _destroySequence();
}

void Win32Window::_destroySequence()
{
    BeforeDestroy();
    if (m_window) {
        HWND window = m_window;
        DestroyWindow(window); // WM_DESTROY forgets the handle
        m_window = nullptr;
    }
    m_childContent = nullptr;
    if (g_liveWindows == 0 && g_classRegistered) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        g_classRegistered = false;
    }
}

void Win32Window::SetChildContent(HWND content)
{
    m_childContent = content;
    if (!content || !m_window)
        return;
    SetWindowLongPtrW(content, GWL_STYLE,
                      (GetWindowLongPtrW(content, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION)) | WS_CHILD
                          | WS_VISIBLE);
    SetParent(content, m_window);
    RECT client{};
    GetClientRect(m_window, &client);
    MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void Win32Window::ApplyTheme()
{
    if (!m_window)
        return;
    DWORD light = 1;
    DWORD bytes = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(m_window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

bool Win32Window::AfterCreate()
{
    return true;
}

void Win32Window::BeforeDestroy()
{
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        m_window = nullptr;
        _destroySequence();
        if (m_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        return 0;
    case WM_SIZE:
        if (m_childContent) {
            RECT client{};
            GetClientRect(window, &client);
            MoveWindow(m_childContent, client.left, client.top, client.right - client.left, client.bottom - client.top,
                       TRUE);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTheme();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT CALLBACK Win32Window::_windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->m_window = window;
        enableNonClientDpiScaling(window);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (!self)
        return DefWindowProcW(window, message, wparam, lparam);
    return self->HandleMessage(window, message, wparam, lparam);
}

std::string Utf8FromUtf16(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring Utf16FromUtf8(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::vector<std::string> GetCommandLineArguments()
{
    std::vector<std::string> out;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return out;
    for (int i = 1; i < argc; ++i)
        out.push_back(Utf8FromUtf16(argv[i]));
    LocalFree(argv);
    return out;
}

void CreateAndAttachConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace quillory::host::win32
