#pragma once

// A window in another process with a chosen executable name: the test program copies itself
// to that name and starts the copy with "--window", which shows a top-level window with an
// edit control until it is closed. Capture decides the application kind by the executable
// name ("winword.exe" is Word), and the foreground hook ignores the host's own process.

#include "wine_fixture.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace quillory::test {

inline constexpr const wchar_t *kChildWindowClass = L"QuilloryTestChild";

// The "--window <title>" mode of a test program: returns the exit code.
inline int runChildWindow(const wchar_t *title)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kChildWindowClass;
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, kChildWindowClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 250, 420, 220,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CreateWindowExW(0, L"Edit", L"alpha beta gamma", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 180, frame,
                    nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame);
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// True when the program was started in "--window" mode; `exitCode` is then set.
inline bool childWindowMode(int &exitCode)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool child = arguments && count >= 3 && std::wstring(arguments[1]) == L"--window";
    if (child)
        exitCode = runChildWindow(arguments[2]);
    LocalFree(arguments);
    return child;
}

class ChildWindow {
public:
    // Starts a copy of this program named `executable` showing a window titled `title`.
    ChildWindow(const std::wstring &executable, const std::wstring &title)
    {
        wchar_t self[MAX_PATH]{};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        wchar_t temp[MAX_PATH]{};
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"quillory-child-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_path = m_folder + L"\\" + executable;
        if (!CopyFileW(self, m_path.c_str(), FALSE))
            return;
        std::wstring command = L"\"" + m_path + L"\" --window \"" + title + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(m_path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &m_process))
            return;
        pumpUntil(
            [this, &title] {
                window = FindWindowW(kChildWindowClass, title.c_str());
                edit = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
                return edit && GetForegroundWindow() == window;
            },
            8000);
    }
    ~ChildWindow()
    {
        close();
        DeleteFileW(m_path.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }
    ChildWindow(const ChildWindow &) = delete;
    ChildWindow &operator=(const ChildWindow &) = delete;

    // Ends the child process.
    void close()
    {
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, 0);
            WaitForSingleObject(m_process.hProcess, 5000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
            m_process = {};
        }
    }

    HWND window = nullptr;
    HWND edit = nullptr;

private:
    std::wstring m_folder;
    std::wstring m_path;
    PROCESS_INFORMATION m_process{};
};

} // namespace quillory::test
