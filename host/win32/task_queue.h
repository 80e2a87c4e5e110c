#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace quillory::host::win32 {

// Runs tasks on the thread that created the queue, from its Win32 message loop. `post` may be
// called from any thread; the tasks run in order, each outside of the caller's stack. This is
// the event loop of an InProcessMessenger on the Win32 side.
class Win32TaskQueue {
public:
    using Task = std::function<void()>;

    Win32TaskQueue();
    ~Win32TaskQueue();
    Win32TaskQueue(const Win32TaskQueue &) = delete;
    Win32TaskQueue &operator=(const Win32TaskQueue &) = delete;

    void post(Task task);
    // Runs what is queued now (also done by the message loop).
    void drain();

private:
    static LRESULT CALLBACK _windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::deque<Task> m_tasks;
    bool m_wakePending = false;
};

} // namespace quillory::host::win32
