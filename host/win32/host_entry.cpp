#include "host_entry.h"

#include "host_window.h"

#include <dwmapi.h>
#include <objbase.h>

namespace quillory::host::win32 {

namespace {

BOOL WINAPI consoleControl(DWORD event)
{
    // Ctrl+C and Ctrl+Break in a parent console must not end the host.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

} // namespace

bool RunningUnderWine()
{
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

bool DesktopComposes()
{
    if (RunningUnderWine())
        return false;
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

int RunHost(ToolkitViewFactory viewFactory, HostRunOptions options)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        CreateAndAttachConsole();
    SetConsoleCtrlHandler(consoleControl, TRUE);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails for input redirected from a file or pipe, whose mode is then left alone. With
    // processed input off, Ctrl+C typed here arrives as a character, not as a signal.
    if (input && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode))
        SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));

    // Per-monitor v2 is refused on some systems (and under Wine): per-monitor then.
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    HostProject project;
    project.arguments = GetCommandLineArguments();

    int exitCode = 1;
    {
        HostWindow window(std::move(project), std::move(viewFactory));
        if (window.Open(L"Quillory", {80, 80}, {420, 700}) && (!options.afterOpen || options.afterOpen(window))) {
            window.SetQuitOnDestroy(true);
            SetWindowPos(window.GetHandle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            if (options.messageLoop) {
                options.messageLoop();
            } else {
                MSG msg;
                // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with 0 ends the
                // loop on both.
                while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            CoUninitialize();
            exitCode = 0;
        }
    }
    return exitCode;
}

} // namespace quillory::host::win32
