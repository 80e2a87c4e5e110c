// Sets up and reads back Wine's Notepad for the tests of the Windows program, with the messages
// any program may send to another's edit control.
//   notepad_text set <text> <start> <end>   the text, the selected range, Notepad brought forward
//   notepad_text get                        prints the text (UTF-8) and its selection "start end"
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND notepadEdit(HWND *window)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *window = FindWindowW(L"Notepad", nullptr);
        if (HWND edit = *window ? FindWindowExW(*window, nullptr, L"Edit", nullptr) : nullptr)
            return edit;
        Sleep(100);
    }
    return nullptr;
}

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    HWND window = nullptr;
    HWND edit = notepadEdit(&window);
    if (!edit) {
        std::fprintf(stderr, "no Notepad window\n");
        return 2;
    }
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"set" && argc == 5) {
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
        SendMessageW(edit, EM_SETSEL, _wtoi(argv[3]), _wtoi(argv[4]));
        SetForegroundWindow(window);
        for (int attempt = 0; attempt < 50 && GetForegroundWindow() != window; ++attempt)
            Sleep(100);
        return GetForegroundWindow() == window ? 0 : 3;
    }
    if (mode == L"get") {
        const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT copied = SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(copied));
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        std::printf("%s\n%lu %lu\n", utf8(text).c_str(), start, end);
        return 0;
    }
    std::fprintf(stderr, "usage: notepad_text set <text> <start> <end> | get\n");
    return 1;
}
