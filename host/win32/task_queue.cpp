#include "task_queue.h"

namespace quillory::host::win32 {

namespace {
constexpr UINT kRunTasks = WM_APP + 0x21;
constexpr wchar_t kClassName[] = L"QuilloryTaskQueue";

void registerClassOnce()
{
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    (void)registered;
}
} // namespace

Win32TaskQueue::Win32TaskQueue()
{
    registerClassOnce();
    m_window =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32TaskQueue::_windowProc));
    }
}

Win32TaskQueue::~Win32TaskQueue()
{
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void Win32TaskQueue::post(Task task)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (!m_wakePending) {
            m_wakePending = true;
            wake = true;
        }
    }
    if (wake && m_window)
        PostMessageW(m_window, kRunTasks, 0, 0);
}

void Win32TaskQueue::drain()
{
    std::deque<Task> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
        m_wakePending = false;
    }
    // Tasks queued while this batch runs wake the loop again and run after it.
    for (Task &task : batch)
        task();
}

LRESULT CALLBACK Win32TaskQueue::_windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kRunTasks) {
        if (auto *self = reinterpret_cast<Win32TaskQueue *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->drain();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace quillory::host::win32
