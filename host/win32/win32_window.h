#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quillory::host::win32 {

// The base of the host's top-level window: a borderless, non-activating, always-on-top popup
// sized for the DPI of its monitor, with its child content (the toolkit view) kept filling the
// client area. The private window class is registered on first use and unregistered when the
// last window object goes.
class Win32Window {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        unsigned width = 0;
        unsigned height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window; origin and size in logical pixels, scaled by the DPI of the monitor
    // nearest to the origin. False if the window cannot be made or AfterCreate fails.
    bool Open(const std::wstring &title, Point origin, Size size);
    // Runs the destroy sequence: BeforeDestroy, then the window goes.
    void Destroy();
    void SetQuitOnDestroy(bool quit) { m_quitOnDestroy = quit; }
    // Makes `content` a child filling the client area.
    void SetChildContent(HWND content);

    HWND GetHandle() const { return m_window; }
    HWND GetChildContent() const { return m_childContent; }

    // For diagnostics and tests: the class registration and the live object count.
    static bool ClassRegistered();
    static int LiveWindowCount();

protected:
    // Window messages after WM_NCCREATE.
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called once the window exists; false makes Open fail.
    virtual bool AfterCreate();
    // Releases what the window owns; may run twice (WM_DESTROY and the destructor).
    virtual void BeforeDestroy();

    // Follows the user's light/dark app theme for the window frame.
    void ApplyTheme();

private:
    static LRESULT CALLBACK _windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void _destroySequence();

    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    bool m_quitOnDestroy = false;
};

// Process-wide text and console helpers of the entry point.
std::string Utf8FromUtf16(const std::wstring &text);
std::wstring Utf16FromUtf8(const std::string &text);
// The process's command-line arguments without the program name, as UTF-8; an argument that
// is not valid UTF-16 becomes the empty string.
std::vector<std::string> GetCommandLineArguments();
// Creates a console for a process started under a debugger without one and sends the
// standard streams there.
void CreateAndAttachConsole();

} // namespace quillory::host::win32
